#pragma once
// Skin-set archives made the way a designer makes them: dashboards written
// by the dashboard writer (from XML in the file layout, composed by the
// builders below), INI files as text, and the whole folder packed with the
// stock zip tool. The built-in error screen's dashboard is one of them: a
// "%ERROR_MSG_TEXT%" text and a "%OK_BUTTON%" state tracker. Shared by the
// tests and the benchmarks.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/skinset.h"
#include "foundation/parchivezip.h"
#include "foundation/pfilememorybuffer.h"
#include "zephra/zephboard.h"
#include "zephra/zephxmlfile.h"

namespace skintest {

inline std::string Utf8Of(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

// ---- dashboard sources ----

inline std::string Colour(const char* name, int r, int g, int b)
{
    std::ostringstream out;
    out << "<" << name << "><red>" << r << "</red><green>" << g << "</green><blue>" << b
        << "</blue><alpha>255</alpha></" << name << ">";
    return out.str();
}

inline std::string Point(const char* name, double x, double y)
{
    std::ostringstream out;
    out << "<" << name << "><x>" << x << "</x><y>" << y << "</y></" << name << ">";
    return out.str();
}

inline std::string IdElement(const std::string& id)
{
    return id.empty() ? std::string() : "<object_id>" + id + "</object_id>";
}

inline std::string Object(int type, const std::string& properties, const std::string& children = "")
{
    return "<zeph_object><zeph_object_type>" + std::to_string(type) + "</zeph_object_type><zeph_object_properties>" +
           properties + "</zeph_object_properties><zeph_object_children>" + children +
           "</zeph_object_children></zeph_object>";
}

inline std::string ContainerProperties(const std::string& id, bool visible = true)
{
    return std::string("<visible>") + (visible ? "yes" : "no") + "</visible>" + IdElement(id) +
           "<offset_x>0</offset_x><offset_y>0</offset_y><rotation_angle>0</rotation_angle>" +
           Point("rotation_point", 50, 50) + "<scale_x>1</scale_x><scale_y>1</scale_y><enable_clipping>no</enable_clipping>";
}

inline std::string Layer(const std::string& children)
{
    return Object(2, ContainerProperties(""), children);
}

// A filled rectangle without outline, in design units (top-left, size).
inline std::string Rect(const std::string& id, double x, double y, double w, double h, int r, int g, int b,
                        bool visible = true)
{
    return Object(102, std::string("<visible>") + (visible ? "yes" : "no") + "</visible>" + IdElement(id) +
                           Point("center_point", x + w / 2, y + h / 2) + Point("width_and_height", w, h) +
                           "<rect_pen><style>2</style></rect_pen><rect_brush><style>2</style>" +
                           Colour("color", r, g, b) + "<opacity>255</opacity></rect_brush>");
}

// A text; bound to a value when pid is given (value type as the file codes it).
inline std::string Text(const std::string& id, double x, double y, const std::string& text,
                        const std::string& pid = "", int valueType = 4)
{
    std::string binding = pid.empty() ? "<use_obdii_value>no</use_obdii_value>"
                                      : "<use_obdii_value>yes</use_obdii_value><obdii_value><pid>" + pid +
                                            "</pid><value_type>" + std::to_string(valueType) +
                                            "</value_type><unit_system>1</unit_system><disable_data_smoothing>yes"
                                            "</disable_data_smoothing></obdii_value>";
    return Object(302, "<visible>yes</visible>" + IdElement(id) + Point("text_position", x, y) +
                           "<horz_justification>5</horz_justification><vert_justification>5</vert_justification>"
                           "<text_string>" +
                           text + "</text_string><rotation_angle>0</rotation_angle>" + binding +
                           "<text_font><face_name>DejaVu Sans</face_name><bold>no</bold><italic>no</italic>"
                           "<font_height>3</font_height><font_width>1.6</font_width><font_layout_method>0"
                           "</font_layout_method></text_font><text_pen><style>2</style></text_pen><text_brush>"
                           "<style>2</style>" +
                           Colour("color", 255, 255, 255) + "<opacity>255</opacity></text_brush>");
}

// A state tracker over the rectangle, one coloured item per state.
struct State {
    std::string name;
    int r, g, b;
};
inline std::string Tracker(const std::string& id, double x, double y, double w, double h,
                           const std::vector<State>& states)
{
    std::string items;
    for (const State& state : states)
        items += Object(306, ContainerProperties("") + "<state_id>" + state.name + "</state_id>",
                        Rect("", x, y, w, h, state.r, state.g, state.b));
    return Object(305, ContainerProperties(id) + "<default_state>" + states.front().name + "</default_state>", items);
}

// A linear needle from (x1, y1) to (x2, y2) over the range 0 to 100, showing
// the user value "slider".
inline std::string Needle(const std::string& id, double x1, double y1, double x2, double y2)
{
    return Object(303, "<visible>yes</visible>" + IdElement(id) +
                           "<needle_type>1</needle_type><linear_type>1</linear_type>" +
                           Point("linear_start_point", x1, y1) + Point("linear_end_point", x2, y2) +
                           "<linear_range_start>0</linear_range_start><linear_range_end>100</linear_range_end>"
                           "<needle_obdii_value><pid>slider</pid><value_type>11</value_type><unit_system>1"
                           "</unit_system><disable_data_smoothing>yes</disable_data_smoothing></needle_obdii_value>");
}

// A dashboard of two layers, painted with the background colour.
inline std::string Board(int r, int g, int b, const std::string& bottom, const std::string& top)
{
    return "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\" open_password=\"\" "
           "edit_password=\"\"><zephboard_object>" +
           Object(1,
                  "<visible>yes</visible><version>1.0</version><open_password></open_password><edit_password>"
                  "</edit_password>" +
                      Colour("background_color", r, g, b) +
                      "<maintain_aspect_ratio>no</maintain_aspect_ratio><aspect_ratio_x>1</aspect_ratio_x>"
                      "<aspect_ratio_y>1</aspect_ratio_y>",
                  Layer(bottom) + Layer(top)) +
           "</zephboard_object></kvx_zephboard></kvx_zeph_tree>";
}

// The dashboard file the writer makes of the source; empty when the source
// does not read.
inline std::string WrittenDashboard(const std::string& source)
{
    PFileMemoryBuffer in;
    Zephboard board;
    ZephXmlFile file;
    PFileMemoryBuffer out;
    if (in.OpenExternal(reinterpret_cast<const uint8_t*>(source.data()), source.size()) != 0 ||
        file.LoadFromStream(&in, &board, false, false) != 0 ||
        out.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != 0 ||
        file.SaveToStream(&out, &board) != 0)
        return std::string();
    int64_t size = 0;
    out.GetSize(&size);
    return std::string(reinterpret_cast<const char*>(out.GetData()), static_cast<size_t>(size));
}

// The error screen's dashboard: a dark page, the message text and the OK
// button (blue, green while pressed) across the bottom.
inline const std::string& ErrorDashboard()
{
    static const std::string bytes = WrittenDashboard(
        Board(20, 20, 20, "",
              Text("%ERROR_MSG_TEXT%", 50, 40, "message") +
                  Tracker("%OK_BUTTON%", 30, 70, 40, 20, {{"NotDepressed", 0, 0, 200}, {"Depressed", 0, 200, 0}})));
    return bytes;
}

inline void InstallErrorDashboard()
{
    const std::string& bytes = ErrorDashboard();
    SkinSet::SetErrorScreenDashboard(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size()));
}

// ---- archives ----

// A folder of skin-set files that packs into a .zphs archive.
class SkinSetFolder {
public:
    SkinSetFolder()
    {
        static int serial = 0;
        m_Root = std::filesystem::temp_directory_path() /
                 ("skinset-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        std::filesystem::remove_all(m_Root);
        std::filesystem::create_directories(m_Root / "files");
    }
    ~SkinSetFolder() { std::filesystem::remove_all(m_Root); }
    SkinSetFolder(const SkinSetFolder&) = delete;
    SkinSetFolder& operator=(const SkinSetFolder&) = delete;

    void Write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::path path = m_Root / "files" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void WriteBoard(const std::string& name, const std::string& source) { Write(name, WrittenDashboard(source)); }
    void Remove(const std::string& name) { std::filesystem::remove(m_Root / "files" / name); }

    // Packs the folder with the zip tool into a new archive; its path, empty
    // when the tool failed.
    std::string Pack()
    {
        std::string zip = (m_Root / ("set" + std::to_string(++m_Packs) + ".zphs")).string();
        std::string command = "cd '" + (m_Root / "files").string() + "' && zip -q -r '" + zip + "' .";
        return std::system(command.c_str()) == 0 ? zip : std::string();
    }

    // Packs and loads into set the way the program does.
    bool Load(SkinSet& set)
    {
        PArchiveZip* archive = new PArchiveZip;
        if (archive->Open(Utf8ToWideString(Pack().c_str()), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != 0) {
            delete archive;
            return false;
        }
        return set.Load(archive, u"drivalto.ini", u"Drivalto", true);
    }

    std::filesystem::path Root() const { return m_Root; }

private:
    std::filesystem::path m_Root;
    int m_Packs = 0;
};

}  // namespace skintest
