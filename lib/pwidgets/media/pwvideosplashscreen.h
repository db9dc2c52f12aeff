#pragma once
// The start-up video's window: a borderless full-screen frame on a light
// grey ground that plays one video centred and scaled to the display, with
// the mouse cursor hidden, and closes itself when the video has finished
// (when asked to), when its one-shot timer fires, or at once when the video
// cannot be loaded. The toolkit's media control plays the video; on Linux
// its GStreamer back end, which reports the video loaded asynchronously and
// a video it cannot decode only by stopping: a frame asked to close when
// done ends as soon as the back end stops before the first picture, or when
// no picture has come within kFirstFrameMs of the load.
// UI thread only; the frame owns its media control (through the toolkit)
// and its timer.
//
// Needs only the toolkit's core and media parts: the video program links
// nothing else.

#include <wx/frame.h>
#include <wx/mediactrl.h>
#include <wx/timer.h>

// The size a video of natural size `video` is shown at on a display of
// size `display`: a video smaller than the display both ways grows, keeping
// its shape, until one side meets the display's; one larger is reduced to
// the display's width, then, if still too tall, to its height. A video
// without a size (a zero or negative side) fills the display.
wxSize PWidgetsFitVideoSize(const wxSize& video, const wxSize& display);

// How many threads of this process the player runs under its own name
// ("GstPlay": the GStreamer player's thread, which takes the pipeline and
// the video sink's display connection down); 0 where that cannot be read.
int PWidgetsCountPlayerThreads();
// Waits until the player's threads have ended, or timeoutMs has passed:
// true when none is left.
bool PWidgetsWaitForPlayerThreads(int timeoutMs);

// The picture size in the first MPEG-1/2 video sequence header (00 00 01 B3
// and then 12 bits of width and 12 of height) within the first 64 KiB of
// the file; wxSize(0, 0) when there is none or the file cannot be read.
wxSize PWidgetsReadMpegVideoSize(const wxString& path);

class PWidgetsVideoSplashScreen : public wxFrame {
public:
    enum { ID_MEDIA_CONTROL = 10001 };
    // How long a loaded video may take to show its first picture.
    enum { kFirstFrameMs = 5000 };
    // How long the frame waits for the player's thread to end once the
    // media control has gone. The thread ends within milliseconds when the
    // library releases the player; when it does not, the thread stays (idle)
    // however long one waits, and the program ends without its libraries'
    // exit handlers instead (see apps/lumivo/main.cpp).
    enum { kPlayerTeardownMs = 500 };

    PWidgetsVideoSplashScreen();
    PWidgetsVideoSplashScreen(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
    // The media control between two stretch spacers of a vertical sizer.
    void CreateControls();

    // Loads a file path, or a URI with a scheme and a server; the video
    // plays once the control reports it loaded. A file that does not exist
    // or cannot be read fails at once. On failure a frame asked to close
    // when done closes at once (no fade) and false is returned.
    bool LoadMedia(const wxString& text, bool closeWhenDone);
    // Fades out and closes after the interval, once.
    void StartCloseTimer(int milliseconds);
    // Hides the frame (fading it out over a second where the display can
    // show a translucent window), stops the video and closes the frame.
    // Whatever comes after the first call (the timer, the video's end)
    // finds nothing more to do.
    void FadeOutAndClose(bool fade);
    // Sizes the media control to the video scaled to the display, shows it,
    // shows the frame full screen and starts playing.
    void FitAndPlay();

    // Starts from the display's origin: without a window manager the
    // toolkit makes a window full screen by moving it back by its own
    // position, which leaves a centred frame partly off the screen.
    bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;

    wxMediaCtrl* GetMediaControl() const { return m_pMediaControl; }
    // Stops the player and destroys the media control; the player's own
    // thread then takes the pipeline down (see PWidgetsWaitForPlayerThreads).
    // The frame stays. Safe to call more than once.
    void DestroyMediaControl();

private:
    void Init();

    void OnSize(wxSizeEvent& event);
    void OnMediaLoaded(wxMediaEvent& event);
    void OnMediaStop(wxMediaEvent& event);
    void OnMediaFinished(wxMediaEvent& event);
    void OnMediaStateChanged(wxMediaEvent& event);
    void OnMediaPlay(wxMediaEvent& event);
    void OnMediaPause(wxMediaEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    // Hides the frame, destroys the media control once the event being
    // handled is done with it, and closes the frame again when the player's
    // thread has ended.
    void BeginPlayerTeardown();

    wxMediaCtrl* m_pMediaControl;
    bool m_closeWhenDone;
    wxTimer m_timer;
    // Fires when a loaded video has shown no picture in time.
    wxTimer m_firstFrameTimer;
    // The back end has started playing (its first picture came).
    bool m_started;
    // Polls for the end of the player's thread while the frame closes.
    wxTimer m_teardownTimer;
    wxLongLong m_teardownStart;
    bool m_tearingDown;
    // The player holds no pipeline its thread would still take down:
    // nothing was loaded, or the back end stopped on an error (and took it
    // down itself).
    bool m_pipelineDown;
    // The local file loaded, for the size in its sequence header when the
    // back end reports none; empty for a URI.
    wxString m_localFile;

    wxDECLARE_DYNAMIC_CLASS(PWidgetsVideoSplashScreen);
    wxDECLARE_EVENT_TABLE();
};
