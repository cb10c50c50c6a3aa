#include "spatial/export/geojsonoutline.h"

#include "common/regularfileopen.h"
#include "spatial/core/sourcetaskcontrol.h"

#include <QFile>
#include <algorithm>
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
    // Object: the next string is a member name.
    bool expectKey = true;
    // Array: holds an object or an array directly, holds any value, and the
    // commas between its values.
    bool nested = false;
    bool any = false;
    qint64 commas = 0;
    bool features = false;
};

} // namespace

GeoJsonOutline readGeoJsonOutline(
    const QString &path, const std::shared_ptr<SourceTaskControl> &control, qint64 maximumText)
{
    GeoJsonOutline outline;
    QFile file;
    if (openRegularFile(file, path) != RegularOpen::Opened)
        return outline;
    const qint64 size = file.size();
    if (control)
        control->progress.store(0);

    std::vector<Frame> stack;
    stack.reserve(64);
    bool inString = false;
    bool escaped = false;
    bool stringIsKey = false;
    bool stringIsType = false;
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

    const auto fail = [&outline] {
        outline = GeoJsonOutline();
        return outline;
    };

    constexpr qint64 kBlock = 1 << 20;
    for (QByteArray block = file.read(kBlock); !block.isEmpty(); block = file.read(kBlock)) {
        if (control && control->canceled.load())
            return fail();
        const char *bytes = block.constData();
        const qsizetype count = block.size();
        for (qsizetype i = 0; i < count; ++i) {
            const char byte = bytes[i];
            if (inString) {
                if (copying)
                    outline.text.append(byte);
                if (escaped) {
                    escaped = false;
                } else if (byte == '\\') {
                    escaped = true;
                } else if (byte == '"') {
                    inString = false;
                    if (stringIsKey)
                        key = name;
                    else if (stringIsType)
                        type = name;
                } else if ((stringIsKey || stringIsType) && name.size() < 32) {
                    name.append(byte);
                }
                continue;
            }
            if (byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t') {
                if (copying)
                    outline.text.append(byte);
                continue;
            }
            if (ended)
                return fail();
            Frame *top = stack.empty() ? nullptr : &stack.back();
            // Brackets are copied by their cases: the feature list's own
            // stay, what lies between them does not.
            if (copying && byte != '{' && byte != '[' && byte != '}' && byte != ']')
                outline.text.append(byte);
            switch (byte) {
            case '"':
                inString = true;
                name.clear();
                stringIsKey = top && top->object && top->expectKey;
                stringIsType = top && top->object && !top->expectKey && stack.size() == 1 && key == "type";
                if (top && !top->object)
                    top->any = true;
                if (!top)
                    return fail();
                break;
            case ':':
                if (!top || !top->object || !top->expectKey)
                    return fail();
                top->expectKey = false;
                break;
            case ',':
                if (!top)
                    return fail();
                if (top->object)
                    top->expectKey = true;
                else
                    ++top->commas;
                break;
            case '{':
            case '[': {
                Frame frame;
                frame.object = byte == '{';
                if (!top) {
                    if (started || !frame.object)
                        return fail();
                    started = true;
                } else if (top->object) {
                    if (top->expectKey)
                        return fail();
                    frame.properties = top->properties || key == "properties";
                    frame.coordinates = top->coordinates || (key == "coordinates" && !frame.properties);
                    if (stack.size() == 1 && key == "features" && !frame.object) {
                        frame.features = true;
                        ++featureLists;
                    }
                } else {
                    top->any = true;
                    top->nested = true;
                    frame.properties = top->properties;
                    frame.coordinates = top->coordinates;
                }
                if (copying)
                    outline.text.append(byte);
                if (frame.features)
                    copying = false;
                stack.push_back(frame);
                break;
            }
            case '}':
            case ']': {
                if (!top || top->object != (byte == '}'))
                    return fail();
                const Frame closed = *top;
                stack.pop_back();
                const qint64 elements = closed.any ? closed.commas + 1 : 0;
                if (!closed.object && closed.coordinates && !closed.nested && elements >= 3)
                    threeNumbers = true;
                if (closed.features) {
                    outline.featureCount = elements;
                    copying = true;
                }
                if (copying)
                    outline.text.append(byte);
                if (stack.empty())
                    ended = true;
                break;
            }
            default:
                // A number, true, false or null: in an array, one of its values.
                if (!top)
                    return fail();
                if (!top->object)
                    top->any = true;
                break;
            }
            if (outline.text.size() > maximumText)
                return fail();
        }
        done += count;
        if (control && size > 0)
            control->progress.store(int(99 * std::min(done, size) / size));
    }
    // A three-dimensional layer without a "crs" is WGS 84 in 3D for GDAL.
    if (!ended || inString || featureLists != 1 || threeNumbers || type != "FeatureCollection")
        return fail();
    outline.usable = true;
    return outline;
}

} // namespace tessary::spatial
