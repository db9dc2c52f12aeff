#pragma once
// The command line of the builders that turn a folder of data/ into one
// output: "--data <folder> --output <path>", the two options in either
// order, each exactly once.

#include <string>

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
