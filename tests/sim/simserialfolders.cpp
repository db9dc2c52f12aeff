/*
 * Builds a throwaway tree under /tmp in which plain folders, files and links play the device nodes
 * and class entries; an empty root path marks a failed set-up.
 */
#include "sim/simserialfolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

SimSerialFolders::SimSerialFolders()
{
    // mkdtemp writes the unique name over the Xs in place, so this must be a writable array.
    char folder[] = "/tmp/drivalto-serial-XXXXXX";
    if (!mkdtemp(folder))
        return;
    m_Root = folder;
    m_Devices = m_Root + "/dev";
    m_Classes = m_Root + "/class";
    if (mkdir(m_Devices.c_str(), 0755) != 0 || mkdir(m_Classes.c_str(), 0755) != 0)
        m_Root.clear();
}

SimSerialFolders::~SimSerialFolders()
{
    if (!m_Root.empty())
        std::system(("rm -rf '" + m_Root + "'").c_str());
}

void SimSerialFolders::AddClassEntry(const std::string& name, bool device, const char* type)
{
    std::string folder = m_Classes + "/" + name;
    mkdir(folder.c_str(), 0755);
    if (device)
        mkdir((folder + "/device").c_str(), 0755);
    if (type)
        std::ofstream(folder + "/type") << type << "\n";
}

void SimSerialFolders::AddDanglingPort(const std::string& name)
{
    AddUart(name);
    // Nothing in this class creates "gone", so the link itself exists but opening it fails.
    symlink((m_Root + "/gone/" + name).c_str(), (m_Devices + "/" + name).c_str());
}
