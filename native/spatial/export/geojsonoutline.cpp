#include "spatial/export/geojsonoutline.h"

#include "common/regularfileopen.h"
#include "spatial/core/sourcetaskcontrol.h"
#include "spatial/export/jsonvaluetoken_p.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessary::spatial {

namespace {

// One open object or array of the scan.
struct Frame
{
    bool object = false;
    // Inside the value of a "coordinates" member that no "properties"
    // member holds: its arrays of numbers are positions.
    bool coordinates = false;
    bool properties = false;
    // Array: holds an object or an array directly, holds any value, and the
    // commas between its values.
    bool nested = false;
    bool any = false;
    qint64 commas = 0;
    bool features = false;
    // An element of the feature list, and what its "type" members said:
    // GDAL takes an element as a feature only when its (last) "type" is
    // "Feature".
    bool element = false;
    bool typeFeature = false;
    bool typeOther = false;
    // For the skeleton: an element's "geometry" object and whether the
    // element named one, the geometry's members seen, the geometry's
    // "coordinates" array, and an array of it that holds numbers.
    bool geometry = false;
    bool geometrySeen = false;
    bool typeSeen = false;
    bool coordinatesSeen = false;
    bool root = false;
    bool numbers = false;
};

// How deep a simple geometry's positions stand below its "coordinates"
// array (1: the array is the position); 0 for any other type.
int positionDepth(const QByteArray &type)
{
    if (type == "Point")
        return 1;
    if (type == "LineString" || type == "MultiPoint")
        return 2;
    if (type == "Polygon" || type == "MultiLineString")
        return 3;
    if (type == "MultiPolygon")
        return 4;
    return 0;
}

// What may come next where the scan stands.
enum class Expect : std::uint8_t { Value, Key, Colon, Next };

// What a byte outside a string is to the scan: part of a value, blank
// space, or a mark of the structure.
enum ByteKind : std::uint8_t { Plain, Blank, Mark };
constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds {};
    for (const char blank : { ' ', '\n', '\r', '\t' })
        kinds[std::uint8_t(blank)] = Blank;
    for (const char mark : { '{', '}', '[', ']', ':', ',', '"' })
        kinds[std::uint8_t(mark)] = Mark;
    return kinds;
}();

// The end of the run of bytes from `from` that `keep` accepts.
template <typename Keep> qsizetype runEnd(const char *bytes, qsizetype from, qsizetype count, Keep keep)
{
    while (from < count && keep(bytes[from]))
        ++from;
    return from;
}

bool hexDigit(char byte)
{
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

bool escapable(char byte)
{
    return byte == '"' || byte == '\\' || byte == '/' || byte == 'b' || byte == 'f' || byte == 'n' || byte == 'r'
        || byte == 't' || byte == 'u';
}

// The outline's scan, and with `Skeleton` the skeleton's: the same checks
// of the syntax, the skeleton's own checks of the coordinates, and what is
// copied.
template <bool Skeleton>
GeoJsonSkeleton scanGeoJson(const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText)
{
    GeoJsonSkeleton outline;
    QFile file;
    if (openRegularFile(file, path) != RegularOpen::Opened)
        return outline;
    const qint64 size = file.size();
    if (control && !Skeleton)
        control->progress.store(0);

    std::vector<Frame> stack;
    stack.reserve(64);
    Expect expect = Expect::Value;
    // Just after an opening bracket, where the closing one may follow.
    bool opened = false;
    bool inString = false;
    bool escaped = false;
    int hexLeft = 0;
    bool stringIsKey = false;
    bool stringIsType = false;
    // The string held an escape: its bytes are not what GDAL compares.
    bool stringEscaped = false;
    bool inToken = false;
    JsonValueToken token;
    // The member name whose value comes next, and the top level's "type",
    // each cut at 32 bytes.
    QByteArray key;
    QByteArray name;
    QByteArray type;
    bool copying = true;
    bool started = false;
    bool ended = false;
    bool threeNumbers = false;
    int featureLists = 0;
    qint64 done = 0;
    // The skeleton's: the element being read, the stack level of the
    // "coordinates" array being left out (-1 outside one), where it began,
    // the level of its positions, the number being read in it (where it
    // began, and whether it has a fraction or an exponent), the type its
    // geometry names, and the coordinates found, waiting for the geometry's
    // end to be checked against that type.
    qint64 element = -1;
    qsizetype rootLevel = -1;
    qint64 rootOffset = 0;
    qsizetype positionLevel = -1;
    qint64 numberOffset = 0;
    bool numberReal = false;
    QByteArray geometryType;
    std::optional<GeoJsonCoordinates> pending;
    int pendingDepth = 0;

    const auto fail = [&outline] {
        outline = GeoJsonSkeleton();
        return outline;
    };

    // A whole number in the coordinates that GDAL would clamp to 64 bits.
    const auto wholeNumberFits = [&](qint64 end) { return rootLevel < 0 || numberReal || end - numberOffset <= 18; };

    constexpr qint64 kBlock = 1 << 20;
    for (QByteArray block = file.read(kBlock); !block.isEmpty(); block = file.read(kBlock)) {
        if (control && control->canceled.load())
            return fail();
        const char *bytes = block.constData();
        const qsizetype count = block.size();
        // Takes the run of bytes from `at` that `keep` accepts at once (the
        // digits of a coordinate, the text of a string), copied where the
        // outline is copied, and leaves `at` on its last byte; false when
        // there is none. The outline's size is checked per block.
        const auto takeRun = [&](qsizetype &at, auto keep) {
            const qsizetype end = runEnd(bytes, at, count, keep);
            if (end == at)
                return false;
            if (copying)
                outline.text.append(bytes + at, end - at);
            at = end - 1;
            return true;
        };
        for (qsizetype i = 0; i < count; ++i) {
            const char byte = bytes[i];
            if (inString) {
                if (!escaped && hexLeft == 0 && !stringIsKey && !stringIsType
                    && takeRun(i, [](char b) { return b != '"' && b != '\\'; }))
                    continue;
                if (copying)
                    outline.text.append(byte);
                if (escaped) {
                    if (!escapable(byte))
                        return fail();
                    escaped = false;
                    hexLeft = byte == 'u' ? 4 : 0;
                } else if (hexLeft > 0) {
                    if (!hexDigit(byte))
                        return fail();
                    --hexLeft;
                } else if (byte == '\\') {
                    escaped = true;
                    stringEscaped = true;
                } else if (byte == '"') {
                    inString = false;
                    Frame &top = stack.back();
                    if (stringIsKey) {
                        // GDAL reads a member name with its escapes
                        // undone; outside the properties the scan would
                        // compare other bytes ("coordin\u0061tes").
                        if (stringEscaped && !top.properties)
                            return fail();
                        key = name;
                        expect = Expect::Colon;
                    } else {
                        if (stringIsType && top.element) {
                            const bool feature = !stringEscaped && name == "Feature";
                            top.typeFeature = top.typeFeature || feature;
                            top.typeOther = top.typeOther || !feature;
                        } else if (Skeleton && stringIsType && top.geometry) {
                            if (stringEscaped)
                                return fail();
                            geometryType = name;
                        } else if (stringIsType) {
                            type = stringEscaped ? QByteArray() : name;
                        }
                        expect = Expect::Next;
                    }
                } else if ((stringIsKey || stringIsType) && name.size() < 32) {
                    name.append(byte);
                }
                continue;
            }
            const ByteKind kind = kByteKinds[std::uint8_t(byte)];
            if (kind == Blank) {
                // Blank space after the end is not the top level's.
                if (copying && !ended)
                    outline.text.append(byte);
                if (inToken) {
                    if (!token.complete() || (Skeleton && !wholeNumberFits(done + i)))
                        return fail();
                    inToken = false;
                    expect = Expect::Next;
                }
                continue;
            }
            if (inToken) {
                if (kind == Plain) {
                    if (token.inDigits() && takeRun(i, JsonValueToken::digit))
                        continue;
                    if (copying)
                        outline.text.append(byte);
                    if (!token.next(byte))
                        return fail();
                    if (Skeleton && (byte == '.' || byte == 'e' || byte == 'E'))
                        numberReal = true;
                    continue;
                }
                if (!token.complete() || (Skeleton && !wholeNumberFits(done + i)))
                    return fail();
                inToken = false;
                expect = Expect::Next;
            }
            if (ended)
                return fail();
            Frame *top = stack.empty() ? nullptr : &stack.back();
            // Brackets are copied by their cases: the feature list's own
            // stay, what lies between them does not.
            if (copying && byte != '{' && byte != '[' && byte != '}' && byte != ']')
                outline.text.append(byte);
            // The skeleton's checks of a member's value that begins with
            // `first`: one "geometry" per element, and one "type" (a string)
            // and one "coordinates" (an array) per geometry.
            const auto memberFits = [&](Frame &frame, char first) {
                if (frame.element && key == "geometry")
                    return !std::exchange(frame.geometrySeen, true);
                if (!frame.geometry)
                    return true;
                if (key == "type")
                    return !std::exchange(frame.typeSeen, true) && first == '"';
                if (key == "coordinates")
                    return !std::exchange(frame.coordinatesSeen, true) && first == '[';
                return true;
            };
            // A value begins (not a key): the feature list takes objects
            // only, and a "type" that is no string is not a feature's.
            const auto valueBegins = [&](bool object) {
                // Nothing but arrays and numbers in the coordinates.
                if (Skeleton && rootLevel >= 0 && object)
                    return false;
                if (!top->object) {
                    top->any = true;
                    return !top->features || object;
                }
                if (Skeleton && !memberFits(*top, byte))
                    return false;
                if (key == "type") {
                    if (top->element)
                        top->typeOther = true;
                    else if (stack.size() == 1)
                        type.clear();
                }
                return true;
            };
            switch (byte) {
            case '"':
                if (!top || (expect != Expect::Key && expect != Expect::Value))
                    return fail();
                inString = true;
                stringEscaped = false;
                name.clear();
                stringIsKey = expect == Expect::Key;
                stringIsType = !stringIsKey && top->object && key == "type"
                    && (stack.size() == 1 || top->element || (Skeleton && top->geometry));
                if (Skeleton && !stringIsKey && (rootLevel >= 0 || (top->object && !memberFits(*top, byte))))
                    return fail();
                if (!stringIsKey && !top->object) {
                    top->any = true;
                    if (top->features)
                        return fail();
                }
                opened = false;
                break;
            case ':':
                if (expect != Expect::Colon)
                    return fail();
                expect = Expect::Value;
                break;
            case ',':
                if (!top || expect != Expect::Next)
                    return fail();
                if (top->object) {
                    expect = Expect::Key;
                } else {
                    ++top->commas;
                    expect = Expect::Value;
                }
                break;
            case '{':
            case '[': {
                Frame frame;
                frame.object = byte == '{';
                if (!top) {
                    if (started || !frame.object)
                        return fail();
                    started = true;
                } else {
                    if (expect != Expect::Value || !valueBegins(frame.object))
                        return fail();
                    if (top->object) {
                        frame.properties = top->properties || key == "properties";
                        frame.coordinates = top->coordinates || (key == "coordinates" && !frame.properties);
                        if (stack.size() == 1 && key == "features" && !frame.object) {
                            frame.features = true;
                            ++featureLists;
                        }
                        if (Skeleton && top->element && key == "geometry" && frame.object) {
                            frame.geometry = true;
                            geometryType.clear();
                            pending.reset();
                        }
                        if (Skeleton && top->geometry && key == "coordinates") {
                            // Left out of the text from here to its end.
                            frame.root = true;
                            rootLevel = stack.size();
                            rootOffset = done + i;
                            positionLevel = -1;
                            copying = false;
                        }
                    } else {
                        // An array of numbers holds no array.
                        if (Skeleton && rootLevel >= 0 && top->numbers)
                            return fail();
                        top->nested = true;
                        frame.properties = top->properties;
                        frame.coordinates = top->coordinates;
                        frame.element = top->features;
                        if (frame.element)
                            element = top->commas;
                    }
                }
                if (copying)
                    outline.text.append(byte);
                if (frame.features && !Skeleton)
                    copying = false;
                stack.push_back(frame);
                expect = frame.object ? Expect::Key : Expect::Value;
                opened = true;
                break;
            }
            case '}':
            case ']': {
                if (!top || top->object != (byte == '}'))
                    return fail();
                if (expect != Expect::Next && !(opened && expect == (top->object ? Expect::Key : Expect::Value)))
                    return fail();
                const Frame closed = *top;
                stack.pop_back();
                const qint64 elements = closed.any ? closed.commas + 1 : 0;
                if (!closed.object && closed.coordinates && !closed.nested && elements >= 3)
                    threeNumbers = true;
                // An element GDAL would not take as a feature: what to count
                // is for GDAL to say.
                if (closed.element && (!closed.typeFeature || closed.typeOther))
                    return fail();
                if (closed.features) {
                    outline.featureCount = elements;
                    copying = true;
                }
                if (Skeleton && rootLevel >= 0) {
                    // A position: two numbers, at the same depth as the
                    // others of its geometry.
                    if (!closed.nested && (elements != 2 || !closed.numbers))
                        return fail();
                    if (!closed.nested && positionLevel < 0)
                        positionLevel = stack.size();
                    else if (!closed.nested && positionLevel != qsizetype(stack.size()))
                        return fail();
                    if (closed.root) {
                        const int depth = int(positionLevel - rootLevel) + 1;
                        pending = GeoJsonCoordinates { element, rootOffset, done + i - rootOffset + 1 };
                        pendingDepth = depth;
                        // One position of that depth, whose first number
                        // tells the feature.
                        outline.text.append(depth, '[');
                        outline.text.append(QByteArray::number(element));
                        outline.text.append(",0");
                        outline.text.append(depth, ']');
                        rootLevel = -1;
                        copying = true;
                        expect = Expect::Next;
                        opened = false;
                        break;
                    }
                }
                if (Skeleton && closed.geometry && pending) {
                    if (positionDepth(geometryType) != pendingDepth)
                        return fail();
                    outline.coordinates.push_back(*pending);
                    pending.reset();
                }
                if (copying)
                    outline.text.append(byte);
                if (stack.empty())
                    ended = true;
                expect = Expect::Next;
                opened = false;
                break;
            }
            default:
                // A number, true, false or null.
                if (!top || expect != Expect::Value || !valueBegins(false) || !token.start(byte))
                    return fail();
                if (Skeleton && rootLevel >= 0) {
                    if ((byte != '-' && !JsonValueToken::digit(byte)) || top->nested)
                        return fail();
                    top->numbers = true;
                    numberOffset = done + i;
                    numberReal = false;
                }
                inToken = true;
                opened = false;
                break;
            }
            if (outline.text.size() > maximumText)
                return fail();
        }
        if (outline.text.size() > maximumText)
            return fail();
        done += count;
        // A skeleton bound to grow past its limit (a file of small points
        // with their properties) is given up after a few blocks, not at the
        // end of the file, which GDAL then reads anyway.
        if (Skeleton && done >= 8 * kBlock && size > 0
            && double(outline.text.size()) * double(size) > double(maximumText) * double(done))
            return fail();
        if (control && size > 0 && !Skeleton)
            control->progress.store(int(99 * std::min(done, size) / size));
    }
    // A three-dimensional layer without a "crs" is WGS 84 in 3D for GDAL.
    if (!ended || inString || featureLists != 1 || threeNumbers || type != "FeatureCollection")
        return fail();
    outline.usable = true;
    return outline;
}

} // namespace

GeoJsonOutline readGeoJsonOutline(
    const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText)
{
    GeoJsonSkeleton scanned = scanGeoJson<false>(path, control, maximumText);
    GeoJsonOutline outline;
    outline.usable = scanned.usable;
    outline.text = std::move(scanned.text);
    outline.featureCount = scanned.featureCount;
    return outline;
}

GeoJsonSkeleton readGeoJsonSkeleton(
    const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText)
{
    return scanGeoJson<true>(path, control, maximumText);
}

} // namespace tessary::spatial
