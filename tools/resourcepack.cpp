// resourcepack: packs a folder into a zip archive for content the program
// carries (skin sets, picture sets, script bundles).
//
//   resourcepack [--stored | --deflated] [--store <entry>]... <folder> <output.zip>
//
// Every regular file below the folder becomes one entry named by its path
// relative to the folder with "/" separators. The archive is reproducible:
// entries are sorted by the bytes of their names, every entry carries the
// time 1980-01-01 00:00 and the same attributes, and nothing of the file
// system (owner, modes, times) reaches it. Entries are deflated unless
// --stored is given; each --store names one entry kept stored whatever the
// default (archives whose small pictures are not worth deflating). The archive is written beside its final name and renamed
// over it, so a failure never leaves half an archive behind. Exit status: 0
// done, 1 failed, 2 wrong usage.

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: resourcepack [--stored | --deflated] [--store <entry>]... <folder> <output.zip>\n";

// 1980-01-01 00:00:00 in the zip format's DOS date and time fields.
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
// A plain readable file as Unix attributes, the same for every entry.
constexpr zip_uint32_t kAttributes = 0100644u << 16;

struct Entry {
    std::string name;  // relative, "/"-separated
    fs::path path;
};

bool CollectEntries(const fs::path& folder, std::vector<Entry>* entries, std::string* error)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) {
        *error = folder.string() + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            *error = ec.message();
            return false;
        }
        if (!it->is_regular_file(ec))
            continue;
        Entry entry;
        entry.path = it->path();
        entry.name = it->path().lexically_relative(folder).generic_string();
        entries->push_back(entry);
    }
    std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool ReadFile(const fs::path& path, std::vector<char>* data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool AddEntry(zip_t* archive, const Entry& entry, bool stored, std::vector<std::vector<char>>* keep,
              std::string* error)
{
    keep->emplace_back();
    std::vector<char>& data = keep->back();
    if (!ReadFile(entry.path, &data)) {
        *error = entry.path.string() + ": cannot read";
        return false;
    }
    // libzip reads the buffer at zip_close, so it stays alive until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (source == nullptr) {
        *error = zip_strerror(archive);
        return false;
    }
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        *error = entry.name + ": " + zip_strerror(archive);
        return false;
    }
    zip_uint64_t i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kAttributes) != 0) {
        *error = entry.name + ": " + zip_strerror(archive);
        return false;
    }
    return true;
}

bool Pack(const fs::path& folder, const fs::path& output, bool stored, const std::vector<std::string>& storedEntries,
          std::string* error)
{
    std::vector<Entry> entries;
    if (!CollectEntries(folder, &entries, error))
        return false;

    fs::path temporary = output;
    temporary += ".partial";
    std::error_code ec;
    fs::remove(temporary, ec);
    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (archive == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *error = temporary.string() + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    std::vector<std::vector<char>> buffers;
    buffers.reserve(entries.size());
    for (const std::string& name : storedEntries) {
        if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; })) {
            *error = name + ": no such entry to store";
            zip_discard(archive);
            return false;
        }
    }
    for (const Entry& entry : entries) {
        bool store = stored || std::find(storedEntries.begin(), storedEntries.end(), entry.name) != storedEntries.end();
        if (!AddEntry(archive, entry, store, &buffers, error)) {
            zip_discard(archive);
            return false;
        }
    }
    if (entries.empty()) {
        // libzip writes no file for an empty archive; an empty folder still
        // gives a valid (empty) zip.
        zip_discard(archive);
        static const char kEmptyZip[22] = {'P', 'K', 5, 6};
        std::ofstream out(temporary, std::ios::binary);
        out.write(kEmptyZip, sizeof(kEmptyZip));
        if (!out.flush()) {
            *error = temporary.string() + ": cannot write";
            return false;
        }
    } else if (zip_close(archive) != 0) {
        *error = temporary.string() + ": " + zip_strerror(archive);
        zip_discard(archive);
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, output, ec);
    if (ec) {
        *error = output.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    bool stored = false;
    std::vector<std::string> paths, storedEntries;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--stored") == 0)
            stored = true;
        else if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc)
            storedEntries.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--deflated") == 0)
            stored = false;
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return std::cerr << kUsage, 2;
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2)
        return std::cerr << kUsage, 2;
    std::error_code ec;
    if (!fs::is_directory(paths[0], ec)) {
        std::cerr << "resourcepack: " << paths[0] << ": not a folder\n";
        return 1;
    }
    std::string error;
    if (!Pack(paths[0], paths[1], stored, storedEntries, &error)) {
        std::cerr << "resourcepack: " << error << "\n";
        return 1;
    }
    return 0;
}
