#pragma once
// What the video program's tests and its timing tool look for: the video's
// own pixels at the centre of the screen, and what ffprobe says of a file.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "e2e/e2escreen.h"

// The start-up video's own pixels: its dark blue ground and gauge face,
// never the frame's light grey nor the black the player's control shows
// before a picture arrives.
inline bool LumivoIsVideoPixel(uint32_t p)
{
    return E2eBlue(p) >= E2eRed(p) + 8 && E2eBlue(p) >= 30 && E2eBlue(p) < 200;
}

// Most of a small square at the screen's centre shows the video.
inline bool LumivoCentreShowsVideo(E2eScreen& screen, E2eImage* grabbed = nullptr)
{
    int cx = screen.GetWidth() / 2, cy = screen.GetHeight() / 2;
    E2eImage image = screen.Grab(cx - 10, cy - 10, 21, 21);
    int video = 0;
    for (uint32_t p : image.pixels)
        video += LumivoIsVideoPixel(p);
    if (grabbed)
        *grabbed = image;
    return !image.pixels.empty() && video * 10 >= static_cast<int>(image.pixels.size()) * 8;
}

// ffprobe's answer for the file as key=value pairs: "stream.<key>" for each
// stream's codec_type, codec_name, width and height, "format.<key>" for the
// container's format_name and duration. Empty when ffprobe gave nothing.
inline std::multimap<std::string, std::string> LumivoProbe(const std::string& ffprobe, const std::string& path)
{
    std::string command = ffprobe +
                          " -v error -show_entries format=format_name,duration:stream=codec_type,codec_name,width,"
                          "height -of flat=s=. '" +
                          path + "'";
    std::multimap<std::string, std::string> answer;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return answer;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = text.substr(0, equals);
        std::string value = text.substr(equals + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '"'))
            value.pop_back();
        if (!value.empty() && value.front() == '"')
            value.erase(0, 1);
        // streams.stream.0.codec_type -> stream.codec_type
        if (key.rfind("streams.stream.", 0) == 0)
            key = "stream." + key.substr(key.find('.', 15) + 1);
        answer.emplace(key, value);
    }
    pclose(pipe);
    return answer;
}

// The file's length in seconds by ffprobe; 0 when unknown.
inline double LumivoVideoSeconds(const std::string& ffprobe, const std::string& path)
{
    auto probe = LumivoProbe(ffprobe, path);
    auto it = probe.find("format.duration");
    return it == probe.end() ? 0 : std::atof(it->second.c_str());
}
