#pragma once
// The command line and exit status of the builders that turn a folder of
// data/ into one output: "<tool> --data <folder> --output <path>", the two
// options in either order, each once. Exit status 0 written, 1 refused (the
// complaint names file and line), 2 wrong usage.

#include <functional>
#include <iostream>
#include <string>

#include "yamltree.h"

// False (and the outputs unspecified) for any other command line.
inline bool ReadBuilderArguments(int argc, char** argv, std::string& data, std::string& output)
{
    data.clear();
    output.clear();
    if (argc != 5)
        return false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        std::string* target = option == "--data" ? &data : option == "--output" ? &output : nullptr;
        if (!target || !target->empty())
            return false;
        *target = argv[i + 1];
    }
    return !data.empty() && !output.empty();
}

// Runs build with the folder and the output of the command line; the exit
// status as above, a refusal printed as "<name>: <complaint>".
inline int RunBuilder(int argc, char** argv, const char* name, const char* usage,
                      const std::function<void(const std::string& data, const std::string& output)>& build)
{
    std::string data, output;
    if (!ReadBuilderArguments(argc, argv, data, output)) {
        std::cerr << usage;
        return 2;
    }
    try {
        build(data, output);
    } catch (const YamlError& e) {
        std::cerr << name << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
