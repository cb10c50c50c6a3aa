#pragma once

#include <cstdint>

namespace tessary::spatial {

// A number, true, false or null outside a string, checked byte by byte
// against JSON's grammar; anything else (NaN, a word, a plus sign) is left
// to GDAL.
class JsonValueToken
{
public:
    // An ASCII digit.
    static bool digit(char byte) { return std::uint8_t(byte - '0') < 10; }
    // False for a byte that cannot start a value.
    bool start(char byte)
    {
        m_literal = nullptr;
        if (byte == 't')
            m_literal = "true";
        else if (byte == 'f')
            m_literal = "false";
        else if (byte == 'n')
            m_literal = "null";
        if (m_literal) {
            m_at = 1;
            return true;
        }
        m_state = byte == '-' ? Minus : byte == '0' ? Zero : byte >= '1' && byte <= '9' ? Whole : Wrong;
        return m_state != Wrong;
    }
    // False for a byte that cannot continue the value.
    bool next(char byte)
    {
        if (m_literal) {
            if (m_literal[m_at] != byte)
                return false;
            ++m_at;
            return true;
        }
        const bool number = digit(byte);
        const bool exponent = byte == 'e' || byte == 'E';
        switch (m_state) {
        case Minus:
            m_state = byte == '0' ? Zero : number ? Whole : Wrong;
            break;
        case Zero:
            m_state = byte == '.' ? Point : exponent ? Exponent : Wrong;
            break;
        case Whole:
            m_state = number ? Whole : byte == '.' ? Point : exponent ? Exponent : Wrong;
            break;
        case Point:
        case Fraction:
            m_state = number ? Fraction : m_state == Fraction && exponent ? Exponent : Wrong;
            break;
        case Exponent:
            m_state = byte == '+' || byte == '-' ? Sign : number ? Power : Wrong;
            break;
        case Sign:
        case Power:
            m_state = number ? Power : Wrong;
            break;
        case Wrong:
            break;
        }
        return m_state != Wrong;
    }
    // Whether more digits keep the value as it is: the bulk of a file of
    // coordinates passes here, a run at a time.
    bool inDigits() const { return !m_literal && (m_state == Whole || m_state == Fraction || m_state == Power); }
    // Whether the bytes so far make a whole value.
    bool complete() const
    {
        if (m_literal)
            return m_literal[m_at] == '\0';
        return m_state == Zero || m_state == Whole || m_state == Fraction || m_state == Power;
    }

private:
    enum State : std::uint8_t { Minus, Zero, Whole, Point, Fraction, Exponent, Sign, Power, Wrong };
    State m_state = Wrong;
    const char *m_literal = nullptr;
    int m_at = 0;
};

} // namespace tessary::spatial
