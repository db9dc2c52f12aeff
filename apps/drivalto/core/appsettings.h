#pragma once
// The program's settings file "drivalto.cfg" (root "global_config_settings")
// in the user's configuration folder ($XDG_CONFIG_HOME/drivalto), with one
// typed getter (applying the key's default when it is missing) and one setter
// per key. Every accessor runs under the settings mutex, so the UI thread and
// the worker both read it; setters change the document in memory and Save
// writes the file.

#include <cstdint>
#include <memory>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "foundation/pxmlsettings.h"
#include "obdii/obdiipidscript.h"

class PGImage;

// The mark that a program runs on a settings file, so that nothing else
// writes the file under it: the program keeps the whole file in memory and
// writes it back every 10 minutes and when it exits, and a change made
// meanwhile would be lost. The mark is a lock (flock) on the file's own
// lock file, "<file>.lock" beside it, held through an open descriptor: the
// kernel drops it when the process ends in any way, so a crash or a power
// cut cannot leave it behind.
class SettingsFileLock {
public:
    // Nothing is locked yet.
    explicit SettingsFileLock(const PString& settingsPath);
    // Releases what is held.
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

    // The program's mark: shared, so several programs may run on one file;
    // it waits while a writer holds the file. False when the lock file can
    // be neither made nor opened.
    bool TakeShared();
    // A writer's hold, without waiting: false while a program runs on the
    // file (IsHeldByProgram) or when the lock file cannot be opened.
    bool TryTakeExclusive();
    bool IsHeldByProgram() const { return m_HeldByProgram; }
    // The lock file: beside the file its path leads to, links followed.
    const PString& GetPath() const { return m_Path; }

private:
    bool Open();
    // flock with the operation, again when a signal cut it short.
    bool Take(int operation);

    PString m_Path;
    int m_Handle = -1;
    bool m_HeldByProgram = false;
};

class AppSettings : public PXmlSettings {
public:
    AppSettings() = default;
    ~AppSettings() override = default;

    using PXmlSettings::Load;
    using PXmlSettings::Save;
    // Loads the file, then checks its version: a file without both version
    // keys or with MajorVersion 0 is discarded (first copied beside itself
    // under a dated name, "drivalto.cfg.2024-05-17_08-30-12.bak", that no
    // earlier copy has, as is a file that cannot be read or has another
    // root), so every key takes its default. Dashboard/SkinSetFileData is
    // dropped and the version written as 1.0. Always true.
    virtual bool Load();
    // True once after a load that discarded an existing file, with where its
    // copy was kept (empty when no copy could be made); the next call
    // answers false, so the user is told once.
    bool TakeDiscardedFileNotice(PString& keptAs);
    virtual bool Save();
    // Discards every key: a new document with the root alone.
    virtual void Recreate();
    // Marks for the life of this object that a program runs on the file
    // (SettingsFileLock), before it is loaded.
    bool MarkInUse();

    // The configuration folder, not the home folder.
    PString MakeFilePath(const PString& name) override;

    // False unless both version keys exist.
    bool GetVersion(uint32_t& major, uint32_t& minor);
    bool SetVersion(uint32_t major, uint32_t minor);

    // Computed once (MakeInstallationId) when missing or empty, then stored.
    PString GetInstallationId();

    uint32_t GetAutoReconnect();
    bool SetAutoReconnect(uint32_t ms);
    bool GetEnableDemoMode();
    bool SetEnableDemoMode(bool on);
    bool GetFullScreenMode();
    bool SetFullScreenMode(bool on);
    bool GetHideMouseCursor();
    bool SetHideMouseCursor(bool on);
    bool GetShowStartupVideo();
    bool SetShowStartupVideo(bool on);
    bool GetShowStatusBar();
    bool SetShowStatusBar(bool on);

    // False, with image untouched, when MainMenu/BackgroundImage holds no
    // element.
    bool GetBackgroundImage(PGImage& image);
    bool SetBackgroundImage(PGImage& image);
    void ClearBackgroundImage();

    // True when OBDII/InterfaceType exists, whatever its text.
    bool HasInterfaceType();
    PString GetInterfaceType();
    bool SetInterfaceType(const PString& type);
    PString GetJ2534Driver();
    bool SetJ2534Driver(const PString& driver);
    bool GetAuxInputOnly();
    bool SetAuxInputOnly(bool on);
    bool GetHasPromptedForInterfaceType();
    bool SetHasPromptedForInterfaceType(bool prompted);
    // Changed only by editing the file.
    PString GetDataPort();

    bool GetLoopPlayback();
    bool SetLoopPlayback(bool on);
    void GetMandatoryPidList(PArrayString& pids);
    bool SetMandatoryPidList(const PArrayString& pids);
    bool GetEnableMandatoryPids();
    bool SetEnableMandatoryPids(bool on);

    PString GetAuxInput1Device();
    bool SetAuxInput1Device(const PString& device);
    PString GetAuxInput1Port();
    bool SetAuxInput1Port(const PString& port);
    PString GetAuxInput2Device();
    bool SetAuxInput2Device(const PString& device);
    PString GetAuxInput2Port();
    bool SetAuxInput2Port(const PString& port);

    // Computed once (GetDefaultVehicleDatabasePath) when missing or empty,
    // then stored.
    PString GetDatabasePath();
    bool SetDatabasePath(const PString& path);
    // -1 when no vehicle was selected.
    int32_t GetLastSelectedVehicleKey();
    bool SetLastSelectedVehicleKey(int32_t key);

    // The logged parameters and, position by position, their unit setting;
    // the unit list is padded with 0 to the length of the parameter list.
    void GetDataLoggingPidList(PArrayString& pids, PArrayUint32& units);
    bool SetDataLoggingPidList(const PArrayString& pids, const PArrayUint32& units);

    // The imported PID scripts, in document order.
    uint32_t GetPidScriptCount();
    bool GetPidScript(uint32_t index, PidScriptListItem& item);
    bool AddPidScript(const PidScriptListItem& item);
    void ClearPidScripts();

    PString GetUnitFormatString();
    bool SetUnitFormatString(const PString& text);
    PString GetAnalyticsString();
    bool SetAnalyticsString(const PString& text);

    // The build whose end-user agreement was accepted; 0 for none.
    uint32_t GetLicenseAcceptedBuild();
    bool SetLicenseAcceptedBuild(uint32_t build);

    // Where the usage record is sent; empty sends nothing.
    PString GetAnalyticsUploadUrl();
    bool SetAnalyticsUploadUrl(const PString& url);
    // The static-map service of the race-track view ("http://host[:port]")
    // and its access key; an empty address fetches no map. The key goes
    // only into the map requests.
    PString GetRaceTrackMapServiceUrl();
    bool SetRaceTrackMapServiceUrl(const PString& url);
    PString GetRaceTrackMapApiKey();
    bool SetRaceTrackMapApiKey(const PString& key);
    // The page the interface chooser links to; empty offers none.
    PString GetCompatibleHardwareUrl();
    bool SetCompatibleHardwareUrl(const PString& url);

private:
    PString StringOr(const PChar* section, const PChar* key, const PChar* fallback);
    uint32_t IntOr(const PChar* section, const PChar* key, uint32_t fallback);
    bool BoolOr(const PChar* section, const PChar* key, bool fallback);
    // The stored text, or compute() stored when it is missing or empty.
    PString StoredOnce(const PChar* section, const PChar* key, PString (*compute)());
    // Keeps a copy of the file the load is about to discard; the copy's
    // path, empty when none could be made.
    PString BackUpDiscardedFile();

    bool m_Discarded = false;
    PString m_KeptAs;
    std::unique_ptr<SettingsFileLock> m_InUse;
};
