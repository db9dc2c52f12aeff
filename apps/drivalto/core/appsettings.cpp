/*
 * Keeps the program's settings as an XML document in memory, reached through typed accessors that
 * name a section and a key and mostly supply a default for a missing one. Load reads the file and
 * judges it by its version keys; a file that fails is set aside and an empty document takes its
 * place. Changes stay in memory until Save. PID scripts and the background image are stored as
 * elements of their own rather than as single values. MarkInUse belongs before Load, so that the
 * lock file already shows the settings as taken when they are read.
 */
#include "core/appsettings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>

#include "core/appidentity.h"
#include "core/systeminfo.h"
#include "foundation/pfile.h"
#include "foundation/ppath.h"
#include "foundation/ptinyxmlhelpers.h"
#include "pgraphics/pgimage.h"

namespace {

// These are the names on disk. Renaming one cuts off the values stored under the old name, and the
// getters fall back to their defaults; renaming the AppSettings section would hide the version
// keys and make Load discard the whole file.
const PChar* const kAppSettings = u"AppSettings";
const PChar* const kSettings = u"Settings";
const PChar* const kMainMenu = u"MainMenu";
const PChar* const kObdii = u"OBDII";
const PChar* const kLogging = u"Logging";
const PChar* const kAuxInput = u"AuxInput";
const PChar* const kVehicleManager = u"VehicleManager";
const PChar* const kDataLoggingView = u"DataLoggingView";
const PChar* const kPidScript = u"PidScript";
const PChar* const kPidScriptList = u"PidScriptList";
const PChar* const kPidScriptListItem = u"PidScriptListItem";
const PChar* const kUnitFormat = u"UnitFormat";
const PChar* const kAnalytics = u"Analytics";
const PChar* const kLicense = u"LicenseV2";
const PChar* const kRaceTrack = u"RaceTrack";
const PChar* const kBackgroundImage = u"BackgroundImage";
const PChar* const kBackgroundImageData = u"BackgroundImageData";

const PChar* const kDefaultMandatoryPids[] = {u"SAE.RPM", u"SAE.VSS", u"CALC.TRIP", u"CALC.FUEL_CONSUMPTION"};
const PChar* const kDefaultDataLoggingPids[] = {u"SAE.RPM", u"SAE.VSS", u"SAE.ECT",     u"SAE.IAT",
                                                u"SAE.MAP", u"SAE.MAF", u"SAE.SPARKADV"};

// The array comes in by reference so that N is deduced, and a default list can change its length
// without a count to keep in step.
template <size_t N>
void FillList(PArrayString& out, const PChar* const (&values)[N])
{
    out.RemoveAll();
    for (const PChar* value : values)
        out.Add(value);
}

// The handles of the document are TinyXML's own nodes.
TiXmlElement* AsTinyXmlElement(PXmlElement element)
{
    // ToElement answers null for a node of another kind, so callers have one null test for both a
    // missing handle and a wrong one.
    TiXmlNode* node = reinterpret_cast<TiXmlNode*>(element);
    return node ? node->ToElement() : nullptr;
}

// The reader folds runs of blanks in element text, which would change a
// script's indentation and its string literals; character data arrives as
// written. A "]]>" in the script is split across two sections.
void AddScriptText(PXmlElement element, const PString& script)
{
    TiXmlElement* parent = AsTinyXmlElement(element);
    if (!parent)
        return;
    std::string rest = WideToUtf8String(script.GetText()).GetText();
    // The body runs at least once, so an empty script still gets one empty section.
    do {
        size_t end = rest.find("]]>");
        // The cut falls behind the two brackets: "a]]>b" gives "a]]" and then ">b", and neither
        // piece holds the end mark.
        size_t cut = end == std::string::npos ? rest.size() : end + 2;
        TiXmlText* text = new TiXmlText(rest.substr(0, cut).c_str());
        text->SetCDATA(true);
        // The parent owns the node from here on and deletes it with the tree.
        parent->LinkEndChild(text);
        rest.erase(0, cut);
    } while (!rest.empty());
}

// Every text and character-data piece of the element, in order.
PString ScriptText(PXmlElement element)
{
    TiXmlElement* parent = AsTinyXmlElement(element);
    std::string utf8;
    // Joining the pieces undoes the split made by AddScriptText; a missing element has nothing to
    // walk and gives an empty text.
    for (TiXmlNode* child = parent ? parent->FirstChild() : nullptr; child; child = child->NextSibling())
        if (child->ToText())
            utf8 += child->Value();
    return Utf8ToWideString(utf8.c_str());
}

}  // namespace

// ---- the mark that a program runs on the file ----

namespace {

// The path with its links followed; for a file not made yet, its folder's.
std::string ResolvedPath(const std::string& path)
{
    // With a null buffer realpath allocates its result, hence the free. It fails when the file
    // does not exist yet, and then the folder is resolved instead.
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string resolved = real;
        free(real);
        return resolved;
    }
    const size_t slash = path.rfind('/');
    // The slash of the root is kept: "/a.cfg" gives the folder "/", "x/a.cfg" gives "x", and the
    // bare name "a.cfg" is looked up in ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (char* real = realpath(folder.c_str(), nullptr)) {
        std::string resolved = real;
        free(real);
        // A resolved path ends in a slash only when it is the root, where a second one must not be
        // added.
        if (resolved.empty() || resolved.back() != '/')
            resolved += '/';
        return resolved + name;
    }
    // Not even the folder could be resolved, so the path is used as given.
    return path;
}

}  // namespace

SettingsFileLock::SettingsFileLock(const PString& settingsPath)
{
    // Programs that reach one existing file through different links must meet at the same lock
    // file; locks on two differently named files would not exclude each other.
    const std::string path = ResolvedPath(WideToUtf8String(settingsPath.GetText()).GetText()) + ".lock";
    m_Path = Utf8ToWideString(path.c_str());
}

SettingsFileLock::~SettingsFileLock()
{
    // Closing the descriptor drops the lock. The lock file itself stays: if it were removed, a
    // newcomer would create and lock a new one while another process still held the old.
    if (m_Handle >= 0)
        close(m_Handle);
}

bool SettingsFileLock::Open()
{
    // The descriptor is reused, so a second Take converts the lock this object already has. A lock
    // through a second open would count as another holder's and could conflict with the first.
    if (m_Handle >= 0)
        return true;
    const PByteString path = WideToUtf8String(m_Path.GetText());
    // Never handed on to the programs this one starts: a child that
    // outlived it would keep its mark.
    m_Handle = open(path.GetText(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // flock needs no write access, so a lock file that may only be read serves as well. This
    // second attempt creates nothing, and like the first it refuses a symbolic link in place of
    // the lock file.
    if (m_Handle < 0)
        m_Handle = open(path.GetText(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return m_Handle >= 0;
}

bool SettingsFileLock::Take(int operation)
{
    if (!Open())
        return false;
    int result;
    do
        result = flock(m_Handle, operation);
    while (result != 0 && errno == EINTR);
    // Nothing may disturb errno between flock and this return, because TryTakeExclusive reads it
    // next.
    return result == 0;
}

bool SettingsFileLock::TakeShared()
{
    return Take(LOCK_SH);
}

bool SettingsFileLock::TryTakeExclusive()
{
    const bool taken = Take(LOCK_EX | LOCK_NB);
    // EWOULDBLOCK means that another descriptor holds the lock, shared or exclusive. The handle is
    // tested as well, because without one errno comes from open and says nothing about a holder.
    // Other failures leave the flag false, and so does success.
    m_HeldByProgram = !taken && m_Handle >= 0 && errno == EWOULDBLOCK;
    return taken;
}

bool AppSettings::MarkInUse()
{
    if (m_InUse)
        return true;
    // The lock becomes a member only once it is held. After a failure the local pointer closes it
    // and m_InUse stays empty, so a later call can try again.
    std::unique_ptr<SettingsFileLock> lock(new SettingsFileLock(MakeFilePath(GetSettingsFileName())));
    if (!lock->TakeShared())
        return false;
    m_InUse = std::move(lock);
    return true;
}

// ---- file ----

PString AppSettings::MakeFilePath(const PString& name)
{
    // The name is appended as it is, so the folder text has to end in a separator.
    PString path = PPathGetConfigFolder(true);
    path += name;
    return path;
}

PString AppSettings::BackUpDiscardedFile()
{
    PString path = MakeFilePath(GetSettingsFileName());
    // Dated, and never over an earlier copy: each bad file is kept.
    char stamp[32] = "";
    // If the local time cannot be had, stamp stays empty and the number alone keeps the names
    // apart.
    const time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local))
        strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    PString backup;
    for (uint32_t n = 1; n < 1000; ++n) {
        backup = path;
        backup += u".";
        backup += Utf8ToWideString(stamp);
        // A second copy within the same second gets its number after the stamp, as in
        // "2024-05-17_08-30-12-2.bak".
        if (n > 1)
            backup += PString::FromFormat(u"-%u", n);
        backup += u".bak";
        if (!PFileExists(backup))
            break;
    }
    // Copying is tried first because it leaves the original in place; only a result of 0 counts as
    // a complete copy.
    std::unique_ptr<PFileStdio> file(PFileOpenByPath(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING));
    if (file && file->SaveCopyToPath(backup) == 0)
        return backup;
    // A file we may not read can still be moved aside, so the next save
    // cannot overwrite it.
    file.reset();
    // rename needs rights on the folder and not on the file, so it can succeed where opening
    // failed. Both names lie in the same folder, so no data has to move. The settings file is then
    // gone until the next Save.
    if (std::rename(WideToUtf8String(path.GetText()).GetText(), WideToUtf8String(backup.GetText()).GetText()) == 0)
        return backup;
    return PString();
}

bool AppSettings::Load()
{
    // The accessors called below lock this mutex again on the same thread, so it has to remain
    // recursive.
    PMutexLocker lock(GetMutex());
    PString path = MakeFilePath(GetSettingsFileName());
    // What did not load is judged by its version keys below.
    Load(GetSettingsFileName(), GetSettingsRootName());
    uint32_t major = 0;
    uint32_t minor = 0;
    // A notice left from an earlier load must not be taken for one about this file.
    m_Discarded = false;
    m_KeptAs.Clear();
    // A file that does not exist also ends up here, but there is nothing to keep and nothing to
    // tell the user. An existing one is backed up now, because the next Save writes the new
    // document over it.
    if (!GetVersion(major, minor) || major == 0) {
        if (PFileExists(path)) {
            m_Discarded = true;
            m_KeptAs = BackUpDiscardedFile();
        }
        Recreate();
    }
    DeleteKey(u"Dashboard", u"SkinSetFileData");
    // This runs on every load. A file marked 2.3 is accepted and becomes 1.0, and a document fresh
    // from Recreate gets the two keys without which the next load would discard it.
    SetVersion(1, 0);
    return true;
}

bool AppSettings::TakeDiscardedFileNotice(PString& keptAs)
{
    PMutexLocker lock(GetMutex());
    // keptAs is left untouched when there is nothing to report.
    if (!m_Discarded)
        return false;
    m_Discarded = false;
    keptAs = m_KeptAs;
    return true;
}

bool AppSettings::Save()
{
    return Save(GetSettingsFileName());
}

void AppSettings::Recreate()
{
    PMutexLocker lock(GetMutex());
    CreateDocument(GetSettingsRootName());
}

// ---- helpers ----

PString AppSettings::StringOr(const PChar* section, const PChar* key, const PChar* fallback)
{
    // Only a missing key brings the fallback; a key stored with an empty text gives that empty
    // text. StoredOnce differs in treating empty as missing.
    PString value;
    return TryGetString(section, key, value) ? value : PString(fallback);
}

uint32_t AppSettings::IntOr(const PChar* section, const PChar* key, uint32_t fallback)
{
    // Left without a start value because it is read only after a successful TryGetInt; BoolOr does
    // the same.
    uint32_t value;
    return TryGetInt(section, key, value) ? value : fallback;
}

bool AppSettings::BoolOr(const PChar* section, const PChar* key, bool fallback)
{
    bool value;
    return TryGetBool(section, key, value) ? value : fallback;
}

PString AppSettings::StoredOnce(const PChar* section, const PChar* key, PString (*compute)())
{
    // One lock spans the read, the computation and the store, so two threads cannot compute
    // different values and each return its own. compute therefore runs under the settings mutex
    // and must not wait for a thread that needs the settings.
    PMutexLocker lock(GetMutex());
    PString value = GetString(section, key);
    if (value.IsEmpty()) {
        value = compute();
        SetString(section, key, value);
    }
    return value;
}

// ---- AppSettings ----

bool AppSettings::GetVersion(uint32_t& major, uint32_t& minor)
{
    PMutexLocker lock(GetMutex());
    // The lock covers both reads, so the two numbers belong together. When the major key is
    // missing the minor one is not read, and the caller's variable keeps its value.
    return TryGetInt(kAppSettings, u"MajorVersion", major) && TryGetInt(kAppSettings, u"MinorVersion", minor);
}

bool AppSettings::SetVersion(uint32_t major, uint32_t minor)
{
    PMutexLocker lock(GetMutex());
    return SetInt(kAppSettings, u"MajorVersion", major) && SetInt(kAppSettings, u"MinorVersion", minor);
}

PString AppSettings::GetInstallationId()
{
    // The id lives and dies with the file: after Load has discarded one, the next call computes
    // the id again.
    return StoredOnce(kAppSettings, u"InstallationId", MakeInstallationId);
}

// ---- Settings ----

uint32_t AppSettings::GetAutoReconnect()
{
    // The value is in milliseconds, so a missing key means 30 seconds.
    return IntOr(kSettings, u"AutoReconnect", 30000);
}

bool AppSettings::SetAutoReconnect(uint32_t ms)
{
    return SetInt(kSettings, u"AutoReconnect", ms);
}

bool AppSettings::GetEnableDemoMode()
{
    return BoolOr(kSettings, u"EnableDemoMode", false);
}

bool AppSettings::SetEnableDemoMode(bool on)
{
    return SetBool(kSettings, u"EnableDemoMode", on);
}

bool AppSettings::GetFullScreenMode()
{
    return BoolOr(kSettings, u"FullScreenMode", false);
}

bool AppSettings::SetFullScreenMode(bool on)
{
    return SetBool(kSettings, u"FullScreenMode", on);
}

bool AppSettings::GetHideMouseCursor()
{
    return BoolOr(kSettings, u"HideMouseCursor", false);
}

bool AppSettings::SetHideMouseCursor(bool on)
{
    return SetBool(kSettings, u"HideMouseCursor", on);
}

bool AppSettings::GetShowStartupVideo()
{
    return BoolOr(kSettings, u"ShowStartupVideo", true);
}

bool AppSettings::SetShowStartupVideo(bool on)
{
    return SetBool(kSettings, u"ShowStartupVideo", on);
}

bool AppSettings::GetShowStatusBar()
{
    return BoolOr(kSettings, u"ShowStatusBar", true);
}

bool AppSettings::SetShowStatusBar(bool on)
{
    return SetBool(kSettings, u"ShowStatusBar", on);
}

PString AppSettings::GetCompatibleHardwareUrl()
{
    return GetString(kSettings, u"CompatibleHardwareUrl");
}

bool AppSettings::SetCompatibleHardwareUrl(const PString& url)
{
    return SetString(kSettings, u"CompatibleHardwareUrl", url);
}

// ---- MainMenu ----

bool AppSettings::GetBackgroundImage(PGImage& image)
{
    // holder points into the document, so the lock has to last until ReadXml is done; otherwise
    // another thread could replace or delete the element while it is being read.
    PMutexLocker lock(GetMutex());
    PXmlNode holder = GetXmlNode(kMainMenu, kBackgroundImage, false);
    if (!holder)
        return false;
    image.ReadXml(GetXml(), holder, kBackgroundImageData);
    return true;
}

bool AppSettings::SetBackgroundImage(PGImage& image)
{
    PMutexLocker lock(GetMutex());
    // The old picture goes before the new one is built, so if no element can be created the
    // setting is left without a picture.
    DeleteKey(kMainMenu, kBackgroundImage);
    PXmlElement holder = GetXml()->CreateElement(kBackgroundImage);
    if (!holder)
        return false;
    // The holder is filled before it joins the document, in the shape GetBackgroundImage expects:
    // BackgroundImage with BackgroundImageData inside.
    image.WriteXml(AsTinyXmlElement(holder), kBackgroundImageData);
    return SetXmlNode(kMainMenu, kBackgroundImage, holder, true);
}

void AppSettings::ClearBackgroundImage()
{
    DeleteKey(kMainMenu, kBackgroundImage);
}

// ---- OBDII ----

bool AppSettings::HasInterfaceType()
{
    PString value;
    // Tells a stored "ELM" from the default one, which GetInterfaceType returns alike.
    return TryGetString(kObdii, u"InterfaceType", value);
}

PString AppSettings::GetInterfaceType()
{
    return StringOr(kObdii, u"InterfaceType", u"ELM");
}

bool AppSettings::SetInterfaceType(const PString& type)
{
    return SetString(kObdii, u"InterfaceType", type);
}

PString AppSettings::GetJ2534Driver()
{
    return GetString(kObdii, u"J2534Driver");
}

bool AppSettings::SetJ2534Driver(const PString& driver)
{
    return SetString(kObdii, u"J2534Driver", driver);
}

bool AppSettings::GetAuxInputOnly()
{
    return BoolOr(kObdii, u"AuxInputOnly", false);
}

bool AppSettings::SetAuxInputOnly(bool on)
{
    return SetBool(kObdii, u"AuxInputOnly", on);
}

bool AppSettings::GetHasPromptedForInterfaceType()
{
    return BoolOr(kObdii, u"HasPromptedForInterfaceType", false);
}

bool AppSettings::SetHasPromptedForInterfaceType(bool prompted)
{
    return SetBool(kObdii, u"HasPromptedForInterfaceType", prompted);
}

PString AppSettings::GetDataPort()
{
    return StringOr(kObdii, u"DataPort", u"AUTO");
}

// ---- Logging ----

bool AppSettings::GetLoopPlayback()
{
    return BoolOr(kLogging, u"LoopPlayback", false);
}

bool AppSettings::SetLoopPlayback(bool on)
{
    return SetBool(kLogging, u"LoopPlayback", on);
}

void AppSettings::GetMandatoryPidList(PArrayString& pids)
{
    // The defaults are handed out but not stored, so the file has no list until one is set.
    // FillList empties pids first, so nothing from a failed read is left in it.
    if (!GetStringArray(kLogging, u"MandatoryPidList", pids))
        FillList(pids, kDefaultMandatoryPids);
}

bool AppSettings::SetMandatoryPidList(const PArrayString& pids)
{
    return SetStringArray(kLogging, u"MandatoryPidList", pids);
}

bool AppSettings::GetEnableMandatoryPids()
{
    return BoolOr(kLogging, u"EnableMandatoryPids", true);
}

bool AppSettings::SetEnableMandatoryPids(bool on)
{
    return SetBool(kLogging, u"EnableMandatoryPids", on);
}

// ---- AuxInput ----

PString AppSettings::GetAuxInput1Device()
{
    // The default is the word "None" and not an empty text, so callers have to compare with that
    // word; the three other auxiliary input getters do the same.
    return StringOr(kAuxInput, u"AuxInput1Device", u"None");
}

bool AppSettings::SetAuxInput1Device(const PString& device)
{
    return SetString(kAuxInput, u"AuxInput1Device", device);
}

PString AppSettings::GetAuxInput1Port()
{
    return StringOr(kAuxInput, u"AuxInput1Port", u"None");
}

bool AppSettings::SetAuxInput1Port(const PString& port)
{
    return SetString(kAuxInput, u"AuxInput1Port", port);
}

PString AppSettings::GetAuxInput2Device()
{
    return StringOr(kAuxInput, u"AuxInput2Device", u"None");
}

bool AppSettings::SetAuxInput2Device(const PString& device)
{
    return SetString(kAuxInput, u"AuxInput2Device", device);
}

PString AppSettings::GetAuxInput2Port()
{
    return StringOr(kAuxInput, u"AuxInput2Port", u"None");
}

bool AppSettings::SetAuxInput2Port(const PString& port)
{
    return SetString(kAuxInput, u"AuxInput2Port", port);
}

// ---- VehicleManager ----

PString AppSettings::GetDatabasePath()
{
    // An empty path counts as missing, so setting one brings the default back on the next call.
    return StoredOnce(kVehicleManager, u"DatabasePath", GetDefaultVehicleDatabasePath);
}

bool AppSettings::SetDatabasePath(const PString& path)
{
    return SetString(kVehicleManager, u"DatabasePath", path);
}

int32_t AppSettings::GetLastSelectedVehicleKey()
{
    // Settings hold unsigned numbers. The fallback 0xFFFFFFFF converts to -1, and the setter
    // stores -1 as that same number, so negative keys survive the round trip.
    return static_cast<int32_t>(IntOr(kVehicleManager, u"LastSelectedVehicleKey", 0xFFFFFFFFu));
}

bool AppSettings::SetLastSelectedVehicleKey(int32_t key)
{
    return SetInt(kVehicleManager, u"LastSelectedVehicleKey", static_cast<uint32_t>(key));
}

// ---- DataLoggingView ----

void AppSettings::GetDataLoggingPidList(PArrayString& pids, PArrayUint32& units)
{
    // Held across both reads, so the units cannot come from a later SetDataLoggingPidList than the
    // parameters they are matched with.
    PMutexLocker lock(GetMutex());
    if (!GetStringArray(kDataLoggingView, u"PidList", pids))
        FillList(pids, kDefaultDataLoggingPids);
    GetUint32Array(kDataLoggingView, u"UnitList", units);
    // With 7 parameters and 2 units, five zeros are added. A unit list longer than the parameter
    // list is not cut, so callers go by the count of pids.
    while (units.GetCount() < pids.GetCount())
        units.Add(0);
}

bool AppSettings::SetDataLoggingPidList(const PArrayString& pids, const PArrayUint32& units)
{
    PMutexLocker lock(GetMutex());
    // The results are taken one by one because joining the calls with && would skip the units
    // whenever the parameters failed.
    bool pidsSet = SetStringArray(kDataLoggingView, u"PidList", pids);
    bool unitsSet = SetUint32Array(kDataLoggingView, u"UnitList", units);
    return pidsSet && unitsSet;
}

// ---- PidScript ----

uint32_t AppSettings::GetPidScriptCount()
{
    PMutexLocker lock(GetMutex());
    PXml* xml = GetXml();
    PXmlElement list = xml->FindChildElement(xml->FindChildElement(GetRootElement(), kPidScript), kPidScriptList);
    // The number holds only while the mutex does. A caller looping over GetPidScript must still
    // heed a false answer, as another thread may clear the list in between.
    return static_cast<uint32_t>(xml->CountChildElements(list));
}

bool AppSettings::GetPidScript(uint32_t index, PidScriptListItem& item)
{
    PMutexLocker lock(GetMutex());
    PXml* xml = GetXml();
    PXmlElement list = xml->FindChildElement(xml->FindChildElement(GetRootElement(), kPidScript), kPidScriptList);
    PXmlElement child = xml->FirstChildElement(list);
    // The index starts at 0 and each call walks from the first item: index 2 takes two steps. If
    // the list ends sooner, child becomes null and item stays untouched.
    for (uint32_t i = 0; child && i < index; ++i)
        child = xml->NextSiblingElement(list, child);
    if (!child)
        return false;
    item.UniqueId = xml->GetChildText(child, u"UniqueId");
    item.Name = xml->GetChildText(child, u"Name");
    item.Category = xml->GetChildText(child, u"Category");
    item.Manufacturer = xml->GetChildText(child, u"Manufacturer");
    item.EnglishUnits = xml->GetChildText(child, u"EnglishUnits");
    item.MetricUnits = xml->GetChildText(child, u"MetricUnits");
    item.Priority = xml->GetChildInt32(child, u"Priority");
    item.EnglishPrecision = xml->GetChildInt32(child, u"EnglishPrecision");
    item.MetricPrecision = xml->GetChildInt32(child, u"MetricPrecision");
    item.ExecutionOrder = xml->GetChildInt32(child, u"ExecutionOrder");
    // Read piece by piece because AddScriptText may have spread the script over several sections.
    // This PidScript element lies inside the item and only shares its name with the settings
    // section.
    item.Script = ScriptText(xml->FindChildElement(child, u"PidScript"));
    return true;
}

bool AppSettings::AddPidScript(const PidScriptListItem& item)
{
    PMutexLocker lock(GetMutex());
    PXml* xml = GetXml();
    PXmlElement root = GetRootElement();
    if (!root)
        return false;
    PXmlElement section = xml->FindChildElement(root, kPidScript);
    // Section and list are made on first use, so adding works on a fresh document and after
    // ClearPidScripts.
    if (!section)
        section = xml->AddChildElement(root, kPidScript);
    PXmlElement list = xml->FindChildElement(section, kPidScriptList);
    if (!list)
        list = xml->AddChildElement(section, kPidScriptList);
    // The item joins the document before it is filled; the lock keeps readers from seeing it half
    // done. UniqueId is not compared with the items already there, so adding the same script twice
    // gives two entries.
    PXmlElement child = xml->AddChildElement(list, kPidScriptListItem);
    if (!child)
        return false;
    // These element names have to match those GetPidScript reads, so a new field needs a line in
    // both methods.
    xml->AddChildElementWithText(child, u"UniqueId", item.UniqueId.GetText());
    xml->AddChildElementWithText(child, u"Name", item.Name.GetText());
    xml->AddChildElementWithText(child, u"Category", item.Category.GetText());
    xml->AddChildElementWithText(child, u"Manufacturer", item.Manufacturer.GetText());
    xml->AddChildElementWithText(child, u"EnglishUnits", item.EnglishUnits.GetText());
    xml->AddChildElementWithText(child, u"MetricUnits", item.MetricUnits.GetText());
    xml->SetChildInt32(child, u"Priority", item.Priority);
    xml->SetChildInt32(child, u"EnglishPrecision", item.EnglishPrecision);
    xml->SetChildInt32(child, u"MetricPrecision", item.MetricPrecision);
    xml->SetChildInt32(child, u"ExecutionOrder", item.ExecutionOrder);
    AddScriptText(xml->AddChildElement(child, u"PidScript"), item.Script);
    return true;
}

void AppSettings::ClearPidScripts()
{
    // Only the list goes; the section around it stays, and AddPidScript makes a new list when
    // needed.
    DeleteKey(kPidScript, kPidScriptList);
}

// ---- UnitFormat, Analytics, LicenseV2 ----

PString AppSettings::GetUnitFormatString()
{
    // Analytics uses the same key name, SettingsString, and only the section keeps the two apart.
    // Neither text is parsed or checked here.
    return GetString(kUnitFormat, u"SettingsString");
}

bool AppSettings::SetUnitFormatString(const PString& text)
{
    return SetString(kUnitFormat, u"SettingsString", text);
}

PString AppSettings::GetAnalyticsString()
{
    return GetString(kAnalytics, u"SettingsString");
}

bool AppSettings::SetAnalyticsString(const PString& text)
{
    return SetString(kAnalytics, u"SettingsString", text);
}

PString AppSettings::GetAnalyticsUploadUrl()
{
    return GetString(kAnalytics, u"UploadUrl");
}

bool AppSettings::SetAnalyticsUploadUrl(const PString& url)
{
    return SetString(kAnalytics, u"UploadUrl", url);
}

PString AppSettings::GetRaceTrackMapServiceUrl()
{
    return GetString(kRaceTrack, u"MapServiceUrl");
}

bool AppSettings::SetRaceTrackMapServiceUrl(const PString& url)
{
    return SetString(kRaceTrack, u"MapServiceUrl", url);
}

PString AppSettings::GetRaceTrackMapApiKey()
{
    return GetString(kRaceTrack, u"MapApiKey");
}

bool AppSettings::SetRaceTrackMapApiKey(const PString& key)
{
    return SetString(kRaceTrack, u"MapApiKey", key);
}

uint32_t AppSettings::GetLicenseAcceptedBuild()
{
    // The acceptance is lost with the other keys when Load discards a file, and the answer is then
    // 0 again.
    return IntOr(kLicense, u"AcceptedBuild", 0);
}

bool AppSettings::SetLicenseAcceptedBuild(uint32_t build)
{
    return SetInt(kLicense, u"AcceptedBuild", build);
}
