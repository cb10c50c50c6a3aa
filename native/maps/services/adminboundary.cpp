/*
 * Reads an outline of nested parentheses in one forward scan: a group that opens directly on
 * another parenthesis is a container, other groups are rings, and the container around a ring
 * decides its polygon. A fault anywhere gives up the whole outline by returning a default one,
 * whose `valid` is still false. Polygons are then compared by the area of their outer rings, and
 * parseAdminBoundary() hands out the largest one's ring as coordinate pairs.
 */
#include "maps/services/adminboundary.h"

#include <charconv>
#include <cmath>

namespace tessary::spatial {

namespace {

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t' || c == u'\f' || c == u'\v'
        || (c > 0x7F && QChar(c).isSpace());
}

// Only decides where a number's text ends; whether that text is a number is left to from_chars in
// readNumber().
bool isNumberChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'.' || c == u'e' || c == u'E';
}

// Reads the rings of one text in a single pass. A parenthesis group that
// holds numbers is a ring; the group around it is its polygon.
class BoundaryReader
{
public:
    // Keeps a pointer into the caller's text, which must outlive the reader.
    explicit BoundaryReader(QStringView text)
        : m_data(text.utf16())
        , m_size(text.size())
    {
    }

    AdminBoundary read()
    {
        AdminBoundary boundary;
        QList<qsizetype> open; // ids of the groups entered and not yet closed
        // Ids are not reused, so neighbouring groups at the same depth stay distinct. In
        // "(((a),(b)),((c)))" the rings a and b have parent 1 and share a polygon, while c has
        // parent 2 and starts another.
        qsizetype nextGroup = 0;
        qsizetype lastParent = -2;
        while (m_pos < m_size) {
            const char16_t c = m_data[m_pos];
            if (c == u'(') {
                ++m_pos;
                const qsizetype ringStart = m_pos;
                skipSpace();
                // The position stays on the inner parenthesis, so the next turn of the loop
                // handles it. An empty "()" therefore counts as a container without rings and not
                // as a bad ring.
                if (m_pos < m_size && (m_data[m_pos] == u'(' || m_data[m_pos] == u')')) {
                    open.append(nextGroup++);
                    continue;
                }
                m_pos = ringStart;
                QList<QPointF> ring;
                if (!readRing(ring))
                    return {};
                const qsizetype parent = open.isEmpty() ? -1 : open.last();
                // Rings directly inside the same group form one polygon; a
                // ring at the top level stands alone.
                if (parent < 0 || parent != lastParent)
                    boundary.polygons.append(QList<QList<QPointF>>());
                boundary.polygons.last().append(std::move(ring));
                lastParent = parent;
            } else if (c == u')') {
                if (open.isEmpty())
                    return {};
                open.removeLast();
                ++m_pos;
            } else {
                // Text outside the rings, such as a leading WKT keyword or the commas between
                // groups, is passed over unread.
                ++m_pos;
            }
        }
        if (!open.isEmpty())
            return {};
        boundary.valid = true;
        return boundary;
    }

private:
    void skipSpace()
    {
        while (m_pos < m_size && isSpace(m_data[m_pos]))
            ++m_pos;
    }

    // Copies the number into a char buffer because from_chars does not read UTF-16. A text longer
    // than the buffer is refused, not cut short, since a cut number could still parse as a wrong
    // value.
    bool readNumber(double &value)
    {
        char buffer[64];
        int length = 0;
        while (m_pos < m_size && isNumberChar(m_data[m_pos])) {
            if (length == int(sizeof buffer))
                return false;
            buffer[length++] = char(m_data[m_pos++]);
        }
        if (length == 0)
            return false;
        const char *start = buffer;
        // from_chars takes no leading "+"; a sign of its own is still one.
        if (*start == '+' && length > 1 && buffer[1] != '-' && buffer[1] != '+')
            ++start;
        const auto [end, error] = std::from_chars(start, buffer + length, value);
        // The whole text must be used up: for "1.2.3" parsing stops after "1.2" and the pair is
        // bad.
        return error == std::errc() && end == buffer + length && std::isfinite(value);
    }

    // From after "(" to after its ")": pieces separated by commas, empty
    // pieces skipped, each exactly two numbers separated by white space.
    bool readRing(QList<QPointF> &ring)
    {
        for (;;) {
            skipSpace();
            if (m_pos >= m_size)
                return false;
            const char16_t c = m_data[m_pos];
            if (c == u')') {
                ++m_pos;
                return !ring.isEmpty();
            }
            if (c == u',') {
                ++m_pos;
                continue;
            }
            double longitude = 0;
            double latitude = 0;
            if (!readNumber(longitude))
                return false;
            // The position must move over white space here. In "120,30" the first number ends at
            // the comma, nothing is skipped, and the ring fails.
            const qsizetype gap = m_pos;
            skipSpace();
            if (m_pos == gap || !readNumber(latitude))
                return false;
            skipSpace();
            // A third number, as in "120 30 5", ends up here and fails the ring.
            if (m_pos >= m_size || (m_data[m_pos] != u',' && m_data[m_pos] != u')'))
                return false;
            if (std::abs(longitude) > 180 || std::abs(latitude) > 90)
                return false;
            ring.append(QPointF(longitude, latitude));
        }
    }

    const char16_t *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Shoelace formula in square degrees, good only for comparing. The index wraps around, so a
// repeated closing point adds nothing, and the absolute value makes the ring's direction
// irrelevant. The unit square sums to 2 and gives 1.
double ringArea(const QList<QPointF> &ring)
{
    double twice = 0;
    for (qsizetype i = 0, n = ring.size(); i < n; ++i) {
        const QPointF &a = ring.at(i);
        const QPointF &b = ring.at((i + 1) % n);
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) * 0.5;
}

} // namespace

// Starting below zero lets a polygon of zero area still be chosen; on a tie the earlier one stays.
// Taking first() relies on read() adding a ring to each polygon right after creating it.
qsizetype AdminBoundary::largestPolygon() const
{
    qsizetype best = -1;
    double bestArea = -1;
    for (qsizetype i = 0; i < polygons.size(); ++i) {
        const double area = ringArea(polygons.at(i).first());
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

qsizetype AdminBoundary::vertexCount() const
{
    qsizetype count = 0;
    for (const auto &polygon : polygons) {
        for (const auto &ring : polygon)
            count += ring.size();
    }
    return count;
}

AdminBoundary readAdminBoundary(QStringView text)
{
    return BoundaryReader(text).read();
}

QVariantList parseAdminBoundary(const QString &text)
{
    const AdminBoundary boundary = readAdminBoundary(text);
    const qsizetype largest = boundary.largestPolygon();
    if (!boundary.valid || largest < 0)
        return {};
    const QList<QPointF> &ring = boundary.polygons.at(largest).first();
    // Each pair is wrapped in a QVariant below, because appending a bare QVariantList would join
    // its two numbers to the outer list instead of nesting them.
    QVariantList pairs;
    pairs.reserve(ring.size());
    for (const QPointF &point : ring)
        pairs.append(QVariant(QVariantList { point.x(), point.y() }));
    return pairs;
}

} // namespace tessary::spatial
