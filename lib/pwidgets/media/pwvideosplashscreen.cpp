#include "pwidgets/media/pwvideosplashscreen.h"

#include <cstdint>
#include <fstream>
#include <string>

#include <wx/dir.h>
#include <wx/display.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/uri.h>
#include <wx/utils.h>

wxSize PWidgetsFitVideoSize(const wxSize& video, const wxSize& display)
{
    if (video.x <= 0 || video.y <= 0)
        return display;
    int64_t vw = video.x, vh = video.y;
    const int64_t dw = display.x, dh = display.y;
    // Products before the division, so that a scale that comes out whole
    // (1280 x 720 to 1920 x 1080) is not a pixel short.
    if (vw < dw && vh < dh) {
        if (static_cast<double>(dw - vw) >= static_cast<double>(dh - vh) * vh / vw) {
            vw += static_cast<int64_t>(static_cast<double>(vw) * (dh - vh) / vh);
            vh = dh;
        } else {
            vh += static_cast<int64_t>(static_cast<double>(dw - vw) * vh / vw);
            vw = dw;
        }
    }
    if (vw > dw) {
        vh = static_cast<int64_t>(static_cast<double>(vh) * dw / vw);
        vw = dw;
    }
    if (vh > dh) {
        vw = static_cast<int64_t>(static_cast<double>(vw) * dh / vh);
        vh = dh;
    }
    return wxSize(static_cast<int>(vw), static_cast<int>(vh));
}

int PWidgetsCountPlayerThreads()
{
    wxDir tasks;
    {
        wxLogNull quiet;
        if (!tasks.Open("/proc/self/task"))
            return 0;
    }
    int count = 0;
    wxString task;
    for (bool more = tasks.GetFirst(&task, wxEmptyString, wxDIR_DIRS); more; more = tasks.GetNext(&task)) {
        std::ifstream comm(("/proc/self/task/" + task + "/comm").ToStdString());
        std::string name;
        if (std::getline(comm, name) && name == "GstPlay")
            ++count;
    }
    return count;
}

bool PWidgetsWaitForPlayerThreads(int timeoutMs)
{
    const wxLongLong start = wxGetLocalTimeMillis();
    while (PWidgetsCountPlayerThreads() != 0) {
        if (wxGetLocalTimeMillis() - start >= timeoutMs)
            return false;
        wxMilliSleep(5);
    }
    return true;
}

wxSize PWidgetsReadMpegVideoSize(const wxString& path)
{
    wxLogNull quiet;
    wxFile file;
    if (!wxFileName::FileExists(path) || !file.Open(path, wxFile::read))
        return wxSize(0, 0);
    unsigned char data[65536];
    ssize_t count = file.Read(data, sizeof data);
    for (ssize_t i = 0; i + 7 <= count; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB3)
            continue;
        int width = (data[i + 4] << 4) | (data[i + 5] >> 4);
        int height = ((data[i + 5] & 0x0F) << 8) | data[i + 6];
        if (width > 0 && height > 0)
            return wxSize(width, height);
    }
    return wxSize(0, 0);
}

wxIMPLEMENT_DYNAMIC_CLASS(PWidgetsVideoSplashScreen, wxFrame);

wxBEGIN_EVENT_TABLE(PWidgetsVideoSplashScreen, wxFrame)
    EVT_SIZE(PWidgetsVideoSplashScreen::OnSize)
    EVT_MEDIA_LOADED(PWidgetsVideoSplashScreen::ID_MEDIA_CONTROL, PWidgetsVideoSplashScreen::OnMediaLoaded)
    EVT_MEDIA_STOP(PWidgetsVideoSplashScreen::ID_MEDIA_CONTROL, PWidgetsVideoSplashScreen::OnMediaStop)
    EVT_MEDIA_FINISHED(PWidgetsVideoSplashScreen::ID_MEDIA_CONTROL, PWidgetsVideoSplashScreen::OnMediaFinished)
    EVT_MEDIA_STATECHANGED(PWidgetsVideoSplashScreen::ID_MEDIA_CONTROL,
                           PWidgetsVideoSplashScreen::OnMediaStateChanged)
    EVT_MEDIA_PLAY(PWidgetsVideoSplashScreen::ID_MEDIA_CONTROL, PWidgetsVideoSplashScreen::OnMediaPlay)
    EVT_MEDIA_PAUSE(PWidgetsVideoSplashScreen::ID_MEDIA_CONTROL, PWidgetsVideoSplashScreen::OnMediaPause)
    EVT_TIMER(wxID_ANY, PWidgetsVideoSplashScreen::OnTimer)
    EVT_CLOSE(PWidgetsVideoSplashScreen::OnClose)
wxEND_EVENT_TABLE()

PWidgetsVideoSplashScreen::PWidgetsVideoSplashScreen()
{
    Init();
}

PWidgetsVideoSplashScreen::PWidgetsVideoSplashScreen(wxWindow* parent, wxWindowID id, const wxString& title,
                                                     const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

void PWidgetsVideoSplashScreen::Init()
{
    m_pMediaControl = nullptr;
    m_closeWhenDone = false;
    m_started = false;
    m_tearingDown = false;
    m_pipelineDown = true;
}

bool PWidgetsVideoSplashScreen::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    CreateControls();
    Centre(wxBOTH);
    SetCursor(wxCursor(wxCURSOR_BLANK));
    if (m_pMediaControl) {
        m_pMediaControl->SetCursor(wxCursor(wxCURSOR_BLANK));
        m_pMediaControl->Hide();
        m_pMediaControl->ShowPlayerControls(wxMEDIACTRLPLAYERCONTROLS_NONE);
    }
    return true;
}

void PWidgetsVideoSplashScreen::CreateControls()
{
    // Windows Media Player 10 where Windows has it; elsewhere the toolkit's
    // default back end (GStreamer on Linux).
    int major = 0;
    wxOperatingSystemId system = wxGetOsVersion(&major);
    wxString backend = (system & wxOS_WINDOWS) && major > 5 ? wxString("wxWMP10MediaBackend") : wxString();

    // Without a working back end (GStreamer failed to start) there is no
    // control, and nothing can be loaded.
    wxMediaCtrl* control = new wxMediaCtrl;
    if (control->Create(this, ID_MEDIA_CONTROL, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                        backend, wxDefaultValidator, "mediaCtrl")) {
        m_pMediaControl = control;
    } else {
        delete control;
    }

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    sizer->Add(0, 0, 1);
    if (m_pMediaControl)
        sizer->Add(m_pMediaControl, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->Add(0, 0, 1);
}

bool PWidgetsVideoSplashScreen::LoadMedia(const wxString& text, bool closeWhenDone)
{
    wxURI uri(text);
    bool loaded = false;
    m_localFile.clear();
    if (m_pMediaControl) {
        if (!uri.HasScheme() || !uri.HasServer()) {
            // The GStreamer back end hands the player the name and reports
            // nothing: a file that is missing or cannot be read would never
            // load, and the grey screen would stand until the time limit.
            wxLogNull quiet;
            wxFile file;
            loaded = wxFileName::FileExists(text) && file.Open(text, wxFile::read) && m_pMediaControl->Load(text);
            if (loaded)
                m_localFile = text;
        } else {
            loaded = m_pMediaControl->Load(uri);
        }
    }
    if (!loaded) {
        if (closeWhenDone)
            Close(false);
        return false;
    }
    m_closeWhenDone = closeWhenDone;
    m_started = false;
    m_pipelineDown = false;
    // A back end that cannot decode the video may report nothing at all:
    // without a picture by then, the show is over.
    if (closeWhenDone) {
        m_firstFrameTimer.SetOwner(this, wxID_ANY);
        m_firstFrameTimer.StartOnce(kFirstFrameMs);
    }
    return true;
}

void PWidgetsVideoSplashScreen::StartCloseTimer(int milliseconds)
{
    m_timer.SetOwner(this, -1);
    m_timer.StartOnce(milliseconds);
}

void PWidgetsVideoSplashScreen::FadeOutAndClose(bool fade)
{
    // The timer and the video's end are independent: the first closes, the
    // other then finds nothing to do.
    m_timer.Stop();
    m_firstFrameTimer.Stop();
    m_closeWhenDone = false;
    if (fade && IsShown()) {
        // A blend needs a compositor; without one the frame goes at once.
        // The video goes on playing in the player's own thread meanwhile.
        if (CanSetTransparent()) {
            const int steps = 25;
            for (int i = 1; i <= steps; ++i) {
                SetTransparent(static_cast<wxByte>(255 * (steps - i) / steps));
                Update();
                wxMilliSleep(1000 / steps);
            }
        }
        Hide();
    }
    if (m_pMediaControl)
        m_pMediaControl->Stop();
    Close(false);
}

void PWidgetsVideoSplashScreen::DestroyMediaControl()
{
    if (!m_pMediaControl)
        return;
    m_firstFrameTimer.Stop();
    wxMediaCtrl* control = m_pMediaControl;
    m_pMediaControl = nullptr;
    control->Stop();
    delete control;
}

void PWidgetsVideoSplashScreen::BeginPlayerTeardown()
{
    if (m_tearingDown)
        return;
    m_tearingDown = true;
    m_timer.Stop();
    m_firstFrameTimer.Stop();
    m_closeWhenDone = false;
    Hide();
    // Not from inside a handler of the control's own events.
    CallAfter([this] {
        DestroyMediaControl();
        if (m_pipelineDown) {
            Close(false);
            return;
        }
        m_teardownStart = wxGetLocalTimeMillis();
        m_teardownTimer.SetOwner(this, wxID_ANY);
        m_teardownTimer.Start(10);
    });
}

void PWidgetsVideoSplashScreen::OnClose(wxCloseEvent& event)
{
    // The player's thread takes the pipeline and the video sink's display
    // connection down after the media control has gone, while the main loop
    // runs on. Were the program to end meanwhile, the libraries' exit
    // handlers would run beside that thread and crash the process: the
    // frame closes only once the thread has ended.
    if (m_pMediaControl && event.CanVeto()) {
        event.Veto();
        BeginPlayerTeardown();
        return;
    }
    m_teardownTimer.Stop();
    DestroyMediaControl();
    event.Skip();
}

void PWidgetsVideoSplashScreen::FitAndPlay()
{
    if (!m_pMediaControl)
        return;
    wxSize video = m_pMediaControl->GetBestSize();
    if ((video.x <= 0 || video.y <= 0) && !m_localFile.empty())
        video = PWidgetsReadMpegVideoSize(m_localFile);
    int index = wxDisplay::GetFromWindow(this);
    wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
    m_pMediaControl->SetMinSize(PWidgetsFitVideoSize(video, display.GetGeometry().GetSize()));
    m_pMediaControl->Show();
    Layout();
    ShowFullScreen(true, wxFULLSCREEN_ALL);
    // A back end that refuses to play has said its last word.
    if (!m_pMediaControl->Play() && m_closeWhenDone)
        FadeOutAndClose(false);
}

bool PWidgetsVideoSplashScreen::ShowFullScreen(bool show, long style)
{
    if (show && !IsFullScreen()) {
        int index = wxDisplay::GetFromWindow(this);
        Move(wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetGeometry().GetTopLeft());
    }
    return wxFrame::ShowFullScreen(show, style);
}

void PWidgetsVideoSplashScreen::OnSize(wxSizeEvent& event)
{
    Refresh();
    event.Skip();
}

void PWidgetsVideoSplashScreen::OnMediaLoaded(wxMediaEvent&)
{
    FitAndPlay();
}

void PWidgetsVideoSplashScreen::OnMediaStop(wxMediaEvent&)
{
    // The GStreamer back end reports a video it cannot decode (an empty
    // file, a broken stream) only as a stop before the first picture.
    if (m_closeWhenDone && !m_started) {
        m_pipelineDown = true;
        FadeOutAndClose(false);
    }
}

void PWidgetsVideoSplashScreen::OnMediaFinished(wxMediaEvent&)
{
    if (m_closeWhenDone)
        FadeOutAndClose(true);
}

void PWidgetsVideoSplashScreen::OnMediaStateChanged(wxMediaEvent&) {}

void PWidgetsVideoSplashScreen::OnMediaPlay(wxMediaEvent&)
{
    m_started = true;
    m_firstFrameTimer.Stop();
}

void PWidgetsVideoSplashScreen::OnMediaPause(wxMediaEvent&) {}

void PWidgetsVideoSplashScreen::OnTimer(wxTimerEvent& event)
{
    if (&event.GetTimer() == &m_teardownTimer) {
        if (PWidgetsCountPlayerThreads() == 0 || wxGetLocalTimeMillis() - m_teardownStart >= kPlayerTeardownMs) {
            m_teardownTimer.Stop();
            Close(false);
        }
        return;
    }
    if (&event.GetTimer() == &m_firstFrameTimer) {
        if (!m_started && m_closeWhenDone)
            FadeOutAndClose(false);
        return;
    }
    FadeOutAndClose(true);
}
