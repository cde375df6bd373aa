#pragma once
// Keeps a mapped file that another program shortens while we read it from ending the process.
// Reading a page of a mapping beyond the file's new end raises SIGBUS; for a page inside a
// mapping enlisted here, the handler puts zero pages in place of that page and everything after
// it, marks the mapping damaged and lets the read go on. The reader then sees zeros, and its
// caller asks `damaged` before it trusts what was read. A SIGBUS anywhere else goes to the
// handler that was there before ours, or ends the process as if ours had never been installed.
#include <cstddef>

namespace codecs::mapping {

// A slot guarding the mapping [begin, begin + length), or -1 when none can be had (the table of
// live mappings is full, or the handler could not be installed): the caller must not map then.
// The first call installs the handler.
int enlist(const void* begin, size_t length);
// Before the mapping is unmapped.
void discharge(int slot);
// Whether a page of the slot's mapping was missing when read: the file changed meanwhile and
// what was read is not the file.
bool damaged(int slot);

} // namespace codecs::mapping
