#pragma once
// The wildcard rules written as plainly as they read, star by star and recursively: slow on many
// stars, and independent of the matchers under test. Text units go through the table (when
// given) before they are compared, as the matchers' folding does; the pattern is taken as it
// stands. A budget (when given) bounds the steps: the result is -1 when it runs out.
#include <string_view>

namespace wildcardreference {

// 1 when the text matches, 0 when it does not, -1 when *budget ran out.
inline int match(std::u16string_view s, std::u16string_view p, bool unixSyntax, const char16_t* table = nullptr,
                 long* budget = nullptr)
{
    if (budget && --*budget < 0)
        return -1;
    if (p.empty())
        return s.empty();
    const char16_t c = p[0];
    if (c == u'*') {
        const std::u16string_view rest = p.substr(1);
        if (s.empty())
            return rest.find_first_not_of(u'*') == std::u16string_view::npos;
        if (rest.empty())
            return 1;
        for (size_t i = 0; i < s.size(); ++i) {
            const int r = match(s.substr(i), rest, unixSyntax, table, budget);
            if (r != 0)
                return r;
        }
        return 0;
    }
    if (s.empty())
        return 0;
    const char16_t x = table ? table[s[0]] : s[0];
    if (c == u'?')
        return match(s.substr(1), p.substr(1), unixSyntax, table, budget);
    if (c == u'[' && unixSyntax) {
        if (p.size() == 1)
            return 0;
        size_t q = 1;
        const bool negated = p[q] == u'^';
        if (negated)
            ++q;
        bool member = false;
        while (q < p.size()) {
            const char16_t d = p[q];
            if (d == u']') {
                ++q;
                break;
            }
            if (d == u'|') {
                ++q;
            } else if (d == u'-') {
                if (q + 1 == p.size()) {
                    ++q;
                    break;
                }
                const char16_t low = p[q - 1], high = p[q + 1];
                q += 2;
                if (low <= x && x <= high) {
                    member = true;
                    break;
                }
            } else {
                ++q;
                if (d == x) {
                    member = true;
                    break;
                }
            }
        }
        if (member) {
            while (q < p.size() && p[q] != u']')
                ++q;
            if (q < p.size())
                ++q;
        }
        if (member == negated)
            return 0;
        return match(s.substr(1), p.substr(q), unixSyntax, table, budget);
    }
    return c == x ? match(s.substr(1), p.substr(1), unixSyntax, table, budget) : 0;
}

} // namespace wildcardreference
