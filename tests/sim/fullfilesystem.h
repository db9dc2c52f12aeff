#pragma once
// A full disk for the tests of what a program says when a save finds no
// room: a small file system (tmpfs) of the test process's own, in a mount
// namespace of its own, so that nothing outside the process sees it and it
// goes when the process ends; then filled to the last byte.
//
// Making a mount namespace needs the system administrator's capability (CI
// and the developers' machines run as root) and a process that has not yet
// started a second thread: call Make before the toolkit starts. Header only,
// for every test program.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class FullFileSystem {
public:
    // Makes, mounts and fills the file system; false with the reason when
    // this process cannot have one.
    bool Make(std::string* why)
    {
        if (unshare(CLONE_NEWNS) != 0) {
            *why = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
            return false;
        }
        // Mounts made from here on stay in this process.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *why = std::string("the mounts cannot be made private: ") + std::strerror(errno);
            return false;
        }
        char pattern[] = "/tmp/fullfs-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            *why = std::string("no folder to mount on: ") + std::strerror(errno);
            return false;
        }
        m_Path = pattern;
        if (mount("tmpfs", m_Path.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0) {
            *why = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
            rmdir(m_Path.c_str());
            m_Path.clear();
            return false;
        }
        m_Mounted = true;
        return true;
    }

    // Fills what is left of the file system with a file of its own (files
    // written before stay as they are).
    bool Fill()
    {
        FILE* filler = std::fopen((m_Path + "/filler").c_str(), "wb");
        if (filler == nullptr)
            return false;
        std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        // The last partial block, byte by byte.
        while (std::fwrite(block.data(), 1, 1, filler) == 1 && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
        return true;
    }

    const std::string& GetPath() const { return m_Path; }

    ~FullFileSystem()
    {
        if (m_Mounted)
            umount2(m_Path.c_str(), MNT_DETACH);
        if (!m_Path.empty())
            rmdir(m_Path.c_str());
    }

private:
    std::string m_Path;
    bool m_Mounted = false;
};
