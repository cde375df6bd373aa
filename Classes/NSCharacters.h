#pragma once
// Stand-in for the character tables until they are merged: the declarations this branch uses.
#include <cstdint>

inline bool isCharacterInSetRep(const unsigned char* rep, char16_t c)
{
    return (rep[c >> 3] >> (c & 7)) & 1;
}
const unsigned char* spaceCharacterSetRep();
const unsigned char* whiteCharacterSetRep();
const unsigned char* alphaCharacterSetRep();
const unsigned char* alphaNumCharacterSetRep();
const unsigned char* digitCharacterSetRep();
const char16_t* initLowerCharsTable();
const char16_t* initUpperCharsTable();
const char16_t* initUmlautsCharsTable();
const char16_t* initLowerUmlautsCharsTable();
const char16_t* initUpperUmlautsCharsTable();
char16_t toLower(char16_t c);
char16_t toUpper(char16_t c);
char16_t toAscii(char16_t c);
char16_t toLowerAscii(char16_t c);
char16_t toUpperAscii(char16_t c);
