// The dump's lexical layer: bytes in 1 MiB chunks (hashed as they are read),
// tokens, name readers and the one form of every parse error.
#include "common/regularfileopen.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/sqldump/sqldumpparser.h"

#include <sqlite3.h>
#include <stdexcept>

namespace tessary::spatial {

namespace {

// Turns the dump's bytes into tokens one at a time and gives the statement and value readers their
// shared helpers. Bytes pass from peekByte, which refills and hashes the buffer, through takeByte,
// which counts lines, into readToken, and advance stores the result in token. The parser keeps one
// token of lookahead: accept, expect and name readers test token and then call advance, so the
// next token is already scanned when they return. Failures go through failParse or a plain
// runtime_error, so a reader that returns has succeeded.
constexpr qint64 kChunkBytes = 1048576;
// appendValueByte refuses a byte once a value already holds this many, so a value of exactly
// 67108864 bytes still passes.
constexpr qsizetype kValueLimit = 67108864; // 64 MiB
constexpr int kCommentDepthLimit = 32;

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(unsigned char c)
{
    return sqlHexDigit(char(c));
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Well-formed UTF-8 without overlong forms, surrogates, code points above
// U+10FFFF or U+0000.
bool isStrictUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input must fail here, before the loop below reads
        // its continuation bytes.
        if (i + length > n)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Encodes one code point that the caller has already checked for range and surrogates. U+4E2D
// takes the three-byte branch and gives E4 B8 AD.
void appendUtf8(QByteArray &out, char32_t code, SqlDumpParser &parser)
{
    unsigned char bytes[4];
    int n = 0;
    if (code < 0x80) {
        bytes[n++] = static_cast<unsigned char>(code);
    } else if (code < 0x800) {
        bytes[n++] = static_cast<unsigned char>(0xC0 | (code >> 6));
        bytes[n++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes[n++] = static_cast<unsigned char>(0xE0 | (code >> 12));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else {
        bytes[n++] = static_cast<unsigned char>(0xF0 | (code >> 18));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    // Going through appendValueByte keeps the value limit in force for escaped characters too.
    for (int i = 0; i < n; ++i)
        parser.appendValueByte(out, bytes[i]);
}

} // namespace

// Returns 0 to 15, or -1 for a character that is not a hex digit; callers use the sign as their
// test, so -1 must stay distinct from a value.
int sqlHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Changes A to Z and leaves bytes from 0x80 up alone, so UTF-8 sequences survive the folding
// intact.
QByteArray sqlAsciiLowered(const QByteArray &bytes)
{
    QByteArray lowered = bytes;
    for (char &c : lowered)
        c = asciiLower(c);
    return lowered;
}

// Folds the token's text but not the argument, so word must be given in lower case. Symbols and
// numbers are compared too, which is why isKeyword("(") works.
bool SqlToken::isKeyword(const char *word) const
{
    // A quoted "null" is a name and 'null' is a string, so neither may match the keyword.
    if (kind == SqlTokenKind::End || kind == SqlTokenKind::QuotedName || kind == SqlTokenKind::StringLiteral)
        return false;
    const qsizetype n = qsizetype(qstrlen(word));
    if (text.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (asciiLower(text.at(i)) != word[i])
            return false;
    }
    return true;
}

SqlDumpParser::SqlDumpParser(const QString &path, sqlite3 *staging, std::shared_ptr<SourceTaskControl> taskControl)
    : control(std::move(taskControl))
{
    // The dump was hashed through a descriptor of its own: the path may name
    // a named pipe by now, whose open and reads would wait for a writer.
    const RegularOpen opened = openRegularFile(input, path);
    if (opened == RegularOpen::NotRegular)
        throw std::runtime_error(kNotRegularDataFile);
    if (opened != RegularOpen::Opened)
        throw std::runtime_error("sql_open_failed");
    // A byte-order mark is read as three ordinary bytes (so it is hashed)
    // and never reaches a token.
    if (peekByte() == char(0xEF)) {
        const QByteArray head = buffer.left(3);
        if (head == QByteArray("\xEF\xBB\xBF")) {
            for (int i = 0; i < 3; ++i)
                takeByte();
        }
    }
    // The staging database must already have a table named rows with four columns, or preparing
    // the statement fails here.
    if (sqlite3_prepare_v2(staging, "INSERT INTO rows VALUES(?,?,?,?)", -1, &insertRow, nullptr) != SQLITE_OK) {
        sqlite3_finalize(insertRow);
        insertRow = nullptr;
        throw std::runtime_error(sqlite3_errmsg(staging));
    }
    // SQLite can return a null name for a database without a file, and stagingPath then stays as
    // it was.
    if (const char *file = sqlite3_db_filename(staging, "main"))
        stagingPath = QString::fromUtf8(file);
    // Loads the first token, because the parsing methods expect token to be filled before they are
    // called.
    advance();
}

// Releases the statement but leaves the staging connection open, since the caller passed it in.
// Finalizing a null statement does nothing.
SqlDumpParser::~SqlDumpParser()
{
    sqlite3_finalize(insertRow);
}

// Does not return. The line reported is the one the reader has reached, which can lie beyond the
// offending token because of the lookahead. Callers rely on the throw and carry on without a
// return of their own.
void SqlDumpParser::failParse(const QString &code, const QString &message) const
{
    throw std::runtime_error(QStringLiteral("%1:第 %2 行，%3").arg(code).arg(line).arg(message).toStdString());
}

// Returns the next byte without consuming it, or 0 at the end of the file. A real NUL in the file
// throws, so 0 can mean nothing but the end.
char SqlDumpParser::peekByte()
{
    if (position == buffer.size()) {
        // Cancellation is looked at when a new chunk is needed, not for each byte, so up to one
        // chunk is parsed before it takes effect.
        if (control && control->canceled.load())
            throw std::runtime_error("canceled");
        buffer = input.read(kChunkBytes);
        position = 0;
        // A failed read also leaves the buffer empty; without this test it would pass for a normal
        // end of file and a truncated dump would be accepted.
        if (input.error() != QFileDevice::NoError)
            failParse("sql_parse_error", QStringLiteral("文件读取失败"));
        // Each chunk enters the digest once, in file order, whatever the tokenizer later does with
        // it. The digest covers the whole file only after reading has reached the end.
        digest.addData(buffer);
        if (control) {
            control->readBytes.store(input.pos());
            control->readTotal.store(input.size());
        }
    }
    if (position < buffer.size()) {
        const char byte = buffer.at(position);
        if (byte == 0)
            failParse("sql_parse_error", QStringLiteral("SQL 文件包含 NUL"));
        return byte;
    }
    return 0;
}

// Consumes what peekByte shows. At the end of the file it returns 0 and moves nothing, so repeated
// calls there are harmless.
unsigned char SqlDumpParser::takeByte()
{
    const auto byte = static_cast<unsigned char>(peekByte());
    if (position < buffer.size()) {
        ++position;
        // Counting line feeds alone makes a CR LF pair one line.
        if (byte == '\n')
            ++line;
    }
    return byte;
}

// Common path for bytes of a value, enforcing the size limit before the text grows. Refusing 0
// also turns an unexpected end of file into an error, since takeByte returns 0 there; loops that
// append without peeking depend on this to stop.
void SqlDumpParser::appendValueByte(QByteArray &text, unsigned char byte)
{
    if (text.size() > kValueLimit - 1)
        failParse(QStringLiteral("sql_value_limit"), QStringLiteral("单值超过 64 MiB"));
    if (byte == 0)
        failParse("sql_parse_error", QStringLiteral("不允许 NUL 或意外的文件结束"));
    text.append(char(byte));
}

// Reads up to the closing quote; the caller has already taken the opening one. With escapes set,
// backslash sequences are decoded as well. The result is raw bytes, not yet checked as UTF-8.
QByteArray SqlDumpParser::readQuoted(char quote, bool escapes)
{
    QByteArray text;
    for (;;) {
        if (peekByte() == 0)
            failParse("sql_parse_error", QStringLiteral("未结束的引号"));
        const unsigned char byte = takeByte();
        if (byte == static_cast<unsigned char>(quote)) {
            // Two quotes in a row stand for one, so 'it''s' gives it's; a single quote followed by
            // something else ends the text.
            if (peekByte() == quote) {
                takeByte();
                appendValueByte(text, byte);
                continue;
            }
            return text;
        }
        if (byte == '\\' && escapes) {
            const auto next = static_cast<unsigned char>(peekByte());
            if (next >= '0' && next <= '7') {
                int value = 0;
                // Takes one to three octal digits: \101 gives 65, the letter A.
                for (int k = 0; k < 3; ++k) {
                    const auto digit = static_cast<unsigned char>(peekByte());
                    if (digit < '0' || digit > '7')
                        break;
                    value = value * 8 + (takeByte() - '0');
                }
                // Three digits can exceed a byte, so the value is cut to eight bits: \777 is 511
                // and becomes 255, while \400 is 256, becomes 0 and is refused.
                value &= 0xFF;
                if (value == 0)
                    failParse("sql_parse_error", QStringLiteral("不允许 NUL 或意外的文件结束"));
                appendValueByte(text, static_cast<unsigned char>(value));
            } else if (next == 'x') {
                takeByte();
                int value = 0;
                int digits = 0;
                // Stops after two digits, so \x414 is the byte 0x41 followed by the character 4.
                while (digits < 2 && hexValue(static_cast<unsigned char>(peekByte())) >= 0) {
                    value = value * 16 + hexValue(takeByte());
                    ++digits;
                }
                if (digits == 0)
                    failParse("sql_parse_error", QStringLiteral("无效转义"));
                appendValueByte(text, static_cast<unsigned char>(value));
            } else if (next == 'u' || next == 'U') {
                takeByte();
                const int needed = next == 'u' ? 4 : 8;
                char32_t code = 0;
                int digits = 0;
                while (digits < needed && hexValue(static_cast<unsigned char>(peekByte())) >= 0) {
                    code = code * 16 + char32_t(hexValue(takeByte()));
                    ++digits;
                }
                // Unlike \x, these forms need their full four or eight digits.
                if (digits < needed)
                    failParse("sql_parse_error", QStringLiteral("无效转义"));
                if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
                    failParse("sql_parse_error", QStringLiteral("无效 Unicode 转义"));
                appendUtf8(text, code, *this);
            } else if (next == 'b' || next == 'f' || next == 'n' || next == 'r' || next == 't' || next == 'v') {
                takeByte();
                static const char from[] = "bfnrtv";
                static const unsigned char to[] = { 0x08, 0x0C, 0x0A, 0x0D, 0x09, 0x0B };
                // The two arrays run in parallel: n is at index 2 of from, and index 2 of to is
                // 0x0A.
                appendValueByte(text, to[strchr(from, char(next)) - from]);
            } else {
                // Another escaped character stands for itself. Taking it here keeps \' from
                // closing the literal.
                appendValueByte(text, takeByte());
            }
            continue;
        }
        appendValueByte(text, byte);
    }
}

// Skips blanks and comments and returns the next token. Where a token's kind depends on a second
// character, the first byte is taken and the next one only peeked, so nothing has to be put back.
SqlToken SqlDumpParser::readToken()
{
    for (;;) {
        const auto c = static_cast<unsigned char>(peekByte());
        if (c == 0)
            return SqlToken();
        // Besides space, tab and line ends, the other control bytes up to 0x20 count as blanks.
        if (c <= 0x20) {
            takeByte();
            continue;
        }
        if (c == '-') {
            takeByte();
            if (peekByte() != '-')
                return { SqlTokenKind::Symbol, QByteArray("-") };
            // The second dash is still unread and is swallowed by this loop along with the rest of
            // the line. A comment may also end with the file.
            for (;;) {
                const unsigned char b = takeByte();
                if (b == 0 || b == '\n')
                    break;
            }
            continue;
        }
        if (c == '/') {
            takeByte();
            if (peekByte() != '*')
                return { SqlTokenKind::Symbol, QByteArray("/") };
            takeByte();
            int depth = 1;
            while (depth > 0) {
                if (peekByte() == 0)
                    failParse("sql_parse_error", QStringLiteral("未结束的注释"));
                const unsigned char b = takeByte();
                if (b == '/' && peekByte() == '*') {
                    takeByte();
                    if (++depth > kCommentDepthLimit)
                        failParse("sql_parse_error", QStringLiteral("注释嵌套过深"));
                } else if (b == '*' && peekByte() == '/') {
                    takeByte();
                    --depth;
                }
            }
            continue;
        }
        if (c == '\\') {
            takeByte();
            QByteArray word;
            for (;;) {
                const char b = peekByte();
                if (b == 0 || b == ' ' || b == '\n')
                    break;
                appendValueByte(word, takeByte());
            }
            // These two commands are skipped to the end of their line; other backslash commands
            // end the parse.
            if (word == "restrict" || word == "unrestrict") {
                for (;;) {
                    const unsigned char b = takeByte();
                    if (b == 0 || b == '\n')
                        break;
                }
                continue;
            }
            failParse(QStringLiteral("sql_unsupported_statement"), QStringLiteral("不支持 psql 元命令"));
        }
        if (c == '\'') {
            takeByte();
            // The flag is consulted when the literal is scanned, one token ahead of the parser. A
            // change to it has no effect on a literal that is already the lookahead.
            return { SqlTokenKind::StringLiteral, readQuoted('\'', !standardConformingStrings) };
        }
        if (c == '"') {
            takeByte();
            return { SqlTokenKind::QuotedName, readQuoted('"', false) };
        }
        if (c == '$') {
            takeByte();
            QByteArray tag;
            for (;;) {
                const auto b = static_cast<unsigned char>(peekByte());
                if (b == '$' || !(isLetter(b) || isDigit(b) || b == '_' || b >= 0x80))
                    break;
                // Bounds the tag before it is used as a delimiter, since these bytes bypass
                // appendValueByte.
                if (tag.size() >= 127)
                    failParse("sql_parse_error", QStringLiteral("无效 dollar 引号"));
                tag.append(char(takeByte()));
            }
            if (takeByte() != '$')
                failParse("sql_parse_error", QStringLiteral("无效 dollar 引号"));
            const QByteArray delimiter = '$' + tag + '$';
            QByteArray body;
            // The body is taken raw, without escapes or doubled quotes, until it ends in the full
            // delimiter, which is then chopped off. For $a$x$y$a$ the body is x$y. At the end of
            // the file appendValueByte receives 0 and throws.
            while (!body.endsWith(delimiter))
                appendValueByte(body, takeByte());
            body.chop(delimiter.size());
            return { SqlTokenKind::StringLiteral, body };
        }
        if (c == '.') {
            takeByte();
            // A dot starts a number only when a digit follows: .5 is a number, while the dot in
            // a.b is a symbol for the name readers.
            if (!isDigit(static_cast<unsigned char>(peekByte())))
                return { SqlTokenKind::Symbol, QByteArray(".") };
            return readNumber(QByteArray("."));
        }
        if (isDigit(c)) {
            return readNumber(QByteArray());
        }
        if (isLetter(c) || c == '_' || c >= 0x80) {
            QByteArray word;
            appendValueByte(word, takeByte());
            // The quote must touch the letter; with a space between them, e is an ordinary word.
            // This test has to precede the word loop, which would otherwise return E as a word by
            // itself.
            if ((c == 'E' || c == 'e') && peekByte() == '\'') {
                takeByte();
                return { SqlTokenKind::StringLiteral, readQuoted('\'', true) };
            }
            // Bit strings, B'0101' or X'1F', read as the text of their bits.
            if ((c == 'B' || c == 'b' || c == 'X' || c == 'x') && peekByte() == '\'') {
                takeByte();
                const QByteArray digits = readQuoted('\'', false);
                QByteArray bits;
                for (const char digit : digits) {
                    const int value = (c == 'B' || c == 'b') ? (digit == '0' || digit == '1' ? digit - '0' : -1)
                                                             : sqlHexDigit(digit);
                    if (value < 0)
                        failParse("sql_parse_error", QStringLiteral("无效位串"));
                    if (c == 'B' || c == 'b') {
                        bits.append(char('0' + value));
                    } else {
                        // Writes four bits per hex digit, highest first: 1 gives 0001 and F gives
                        // 1111.
                        for (int shift = 3; shift >= 0; --shift)
                            bits.append(char('0' + ((value >> shift) & 1)));
                    }
                }
                return { SqlTokenKind::StringLiteral, bits };
            }
            for (;;) {
                // Digits and $ may continue a word but not start one.
                const auto b = static_cast<unsigned char>(peekByte());
                if (!(isLetter(b) || isDigit(b) || b == '_' || b == '$' || b >= 0x80))
                    break;
                appendValueByte(word, takeByte());
            }
            return { SqlTokenKind::Word, word };
        }
        // Both colons form one token, so that readValue can test for a cast with a single
        // comparison.
        if (c == ':') {
            takeByte();
            if (peekByte() == ':') {
                takeByte();
                return { SqlTokenKind::Symbol, QByteArray("::") };
            }
            return { SqlTokenKind::Symbol, QByteArray(":") };
        }
        // Other characters become one-byte symbols, so an operator such as <= arrives as two
        // tokens.
        takeByte();
        return { SqlTokenKind::Symbol, QByteArray(1, char(c)) };
    }
}

// Continues a number from the given prefix, which is empty or the dot already taken. The text is
// collected but not converted.
SqlToken SqlDumpParser::readNumber(QByteArray number)
{
    for (;;) {
        const auto b = static_cast<unsigned char>(peekByte());
        // A sign belongs to the number directly after an exponent letter: 1e-5 is one token, but
        // 1-5 stops before the dash.
        const bool sign = (b == '+' || b == '-') && (number.endsWith('e') || number.endsWith('E'));
        if (!(isDigit(b) || b == '.' || b == 'e' || b == 'E' || sign))
            break;
        appendValueByte(number, takeByte());
    }
    return { SqlTokenKind::NumberLiteral, number };
}

void SqlDumpParser::advance()
{
    token = readToken();
}

// Moves on only when the token matches, so a false result leaves it in place for the next test.
bool SqlDumpParser::acceptKeyword(const char *word)
{
    if (!token.isKeyword(word))
        return false;
    advance();
    return true;
}

void SqlDumpParser::expectKeyword(const char *word)
{
    if (!acceptKeyword(word))
        failParse("sql_parse_error", QStringLiteral("需要 ") + QString::fromLatin1(word));
}

// The strict check must come first, because QString::fromUtf8 replaces bad sequences instead of
// reporting them.
QString SqlDumpParser::decodeUtf8(const QByteArray &bytes)
{
    if (!isStrictUtf8(bytes))
        failParse(QStringLiteral("sql_encoding_required"), QStringLiteral("SQL 文件须为有效 UTF-8"));
    return QString::fromUtf8(bytes);
}

// Unquoted names are folded as ASCII and quoted ones keep their case, so Roads becomes roads but
// "Roads" does not.
QString SqlDumpParser::readIdentifier()
{
    QString name;
    if (token.kind == SqlTokenKind::Word)
        name = decodeUtf8(sqlAsciiLowered(token.text));
    else if (token.kind == SqlTokenKind::QuotedName)
        name = decodeUtf8(token.text);
    else
        failParse("sql_parse_error", QStringLiteral("需要标识符"));
    // An empty quoted name is refused here too. The length is counted in UTF-16 units after
    // decoding, not in bytes.
    if (name.isEmpty() || name.size() > 256)
        failParse("sql_parse_error", QStringLiteral("标识符过长"));
    advance();
    return name;
}

// Returns schema and name, with defaultSchema when there is no dot. It reads at most one dot, so a
// third part would be left for the caller.
QPair<QString, QString> SqlDumpParser::readQualifiedName()
{
    const QString first = readIdentifier();
    if (isKeyword(".")) {
        advance();
        return { first, readIdentifier() };
    }
    return { defaultSchema, first };
}

// Keeps just the last part: pg_catalog.int4 yields int4. Lowering the result folds quoted names as
// well, unlike readIdentifier.
QString SqlDumpParser::readDottedName()
{
    QString name = readIdentifier();
    while (isKeyword(".")) {
        advance();
        name = readIdentifier();
    }
    return name.toLower();
}

} // namespace tessary::spatial
