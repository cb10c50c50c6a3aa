#include "spatial/export/geojsontext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tessary::spatial {

namespace {

constexpr std::uint64_t kScale = 10000000; // seven decimals
constexpr std::uint64_t kLastDecimalKept = 1000000;

// GDAL's rounding of a coordinate text of eleven characters or more: when
// the five digits before the last are all 0 the text ends after the first
// decimal, when they are all 9 that decimal goes up by one. `scaled` is the
// value times 10^7.
std::uint64_t roundedRuns(std::uint64_t scaled, bool negative)
{
    const std::uint64_t whole = scaled / kScale;
    int wholeDigits = 1;
    for (std::uint64_t rest = whole; rest >= 10; rest /= 10)
        ++wholeDigits;
    // Sign, whole digits, the point and seven decimals.
    if (int(negative) + wholeDigits + 8 < 11)
        return scaled;
    const std::uint64_t run = (scaled / 10) % 100000;
    if (run == 0)
        return scaled / kLastDecimalKept * kLastDecimalKept;
    if (run == 99999)
        return (scaled / kLastDecimalKept + 1) * kLastDecimalKept;
    return scaled;
}

// The text of `scaled` / 10^7 with at least one decimal and no trailing zero
// after it.
char *writeScaled(char *out, bool negative, std::uint64_t scaled)
{
    if (negative)
        *out++ = '-';
    std::uint64_t whole = scaled / kScale;
    std::uint64_t decimals = scaled % kScale;
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    while (count)
        *out++ = digits[--count];
    *out++ = '.';
    int kept = 7;
    while (kept > 1 && decimals % 10 == 0) {
        decimals /= 10;
        --kept;
    }
    for (int i = kept - 1; i >= 0; --i) {
        out[i] = char('0' + decimals % 10);
        decimals /= 10;
    }
    return out + kept;
}

// Any finite value, through the exact fixed text and the same rounding of
// runs done on the text.
char *writeCoordinateText(char *out, double value)
{
    char text[kGeoJsonNumberRoom];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 7);
    std::ptrdiff_t size = printed.ptr - text;
    if (size >= 11) {
        if (std::memcmp(text + size - 6, "00000", 5) == 0) {
            size -= 6;
        } else if (std::memcmp(text + size - 6, "99999", 5) == 0) {
            size -= 6;
            std::ptrdiff_t i = size - 1;
            for (; i >= 0; --i) {
                if (text[i] == '.')
                    continue;
                if (text[i] == '-')
                    break;
                if (text[i] != '9') {
                    ++text[i];
                    break;
                }
                text[i] = '0';
            }
            if (i < 0 || text[i] == '-') {
                std::memmove(text + i + 2, text + i + 1, std::size_t(size - i - 1));
                text[i + 1] = '1';
                ++size;
            }
        }
        if (text[size - 1] == '.')
            text[size++] = '0';
    }
    while (size > 2 && text[size - 1] == '0' && text[size - 2] != '.')
        --size;
    std::memcpy(out, text, std::size_t(size));
    return out + size;
}

bool hasRunAfterPoint(const char *text)
{
    const char *point = std::strchr(text, '.');
    return point && (std::strstr(point, "999999") || std::strstr(point, "000000"));
}

char *printGeneral(char *out, double value, int digits)
{
    char *end = std::to_chars(out, out + kGeoJsonNumberRoom - 3, value, std::chars_format::general, digits).ptr;
    *end = '\0';
    return end;
}

} // namespace

char *writeGeoJsonCoordinate(char *out, double value)
{
    // Below 1000 the value times 10^7 is off by less than 10^-6 from the
    // exact product, so its nearest whole number is the rounding of the
    // exact decimal text unless the fraction lies that close to one half:
    // those, and larger values, take the exact text.
    const double magnitude = std::fabs(value);
    if (magnitude < 1000) {
        const double scaled = magnitude * double(kScale);
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::fabs(fraction - 0.5) > 1e-5) {
            const bool negative = std::signbit(value);
            const std::uint64_t rounded = std::uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
            return writeScaled(out, negative, roundedRuns(rounded, negative));
        }
    }
    return writeCoordinateText(out, value);
}

char *writeGeoJsonReal(char *out, double value)
{
    // Seventeen digits hold every double; a run of 0 or 9 in them is most
    // often the binary value of a shorter decimal, which one to three digits
    // fewer give back.
    char *end = printGeneral(out, value, 17);
    if (hasRunAfterPoint(out)) {
        bool shorter = false;
        for (int fewer = 1; fewer <= 3 && !shorter; ++fewer) {
            end = printGeneral(out, value, 17 - fewer);
            shorter = std::strchr(out, '.') && !hasRunAfterPoint(out);
        }
        if (!shorter)
            end = printGeneral(out, value, 17);
    }
    if (!std::strchr(out, '.') && !std::strchr(out, 'e')) {
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}

std::size_t jsonStringSize(const char *text, std::size_t size, bool escapeSlash)
{
    std::size_t needed = size + 2;
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\b' || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\f' || byte == '"' || byte == '\\'
            || (byte == '/' && escapeSlash))
            needed += 1;
        else if (byte < 0x20)
            needed += 5;
    }
    return needed;
}

char *writeJsonString(char *out, const char *text, std::size_t size, bool escapeSlash)
{
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '"';
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escaped = 0;
        switch (byte) {
        case '\b':
            escaped = 'b';
            break;
        case '\n':
            escaped = 'n';
            break;
        case '\r':
            escaped = 'r';
            break;
        case '\t':
            escaped = 't';
            break;
        case '\f':
            escaped = 'f';
            break;
        case '"':
        case '\\':
            escaped = char(byte);
            break;
        case '/':
            escaped = escapeSlash ? '/' : 0;
            break;
        default:
            break;
        }
        if (escaped) {
            *out++ = '\\';
            *out++ = escaped;
        } else if (byte < 0x20) {
            *out++ = '\\';
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = hex[byte >> 4];
            *out++ = hex[byte & 0xf];
        } else {
            *out++ = char(byte);
        }
    }
    *out++ = '"';
    return out;
}

} // namespace tessary::spatial
