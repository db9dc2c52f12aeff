#pragma once
// A YAML file as a plain tree for the build-time tools, read with libyaml.
// Scalars stay texts (nothing is guessed into numbers or booleans), every
// node remembers its line, and every complaint names the file and the line,
// so that a bad entry in a data file is found at once.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A data file that cannot be used; the text names the file and the line.
class YamlError : public std::runtime_error {
public:
    explicit YamlError(const std::string& text) : std::runtime_error(text) {}
};

class YamlNode {
public:
    enum class Kind { Scalar, Sequence, Mapping };

    Kind GetKind() const { return m_Kind; }
    bool IsScalar() const { return m_Kind == Kind::Scalar; }
    bool IsSequence() const { return m_Kind == Kind::Sequence; }
    bool IsMapping() const { return m_Kind == Kind::Mapping; }
    int GetLine() const { return m_Line; }
    const std::string& GetFile() const { return m_File; }
    // "file:line: " for messages about this node.
    std::string Where() const;

    // The scalar's text; a complaint when the node is not a scalar.
    const std::string& Text() const;
    // The items of a sequence; a complaint when the node is not one.
    const std::vector<YamlNode>& Items() const;
    // The entries of a mapping in file order; a complaint when not one.
    const std::vector<std::pair<std::string, YamlNode>>& Entries() const;

    // The value of a mapping key, null when the key is absent.
    const YamlNode* Find(const std::string& key) const;
    // The same, with a complaint naming the key when it is absent.
    const YamlNode& Get(const std::string& key) const;
    // A scalar value, or the fallback when the key is absent.
    std::string GetText(const std::string& key, const std::string& fallback = std::string()) const;
    // Complains about the first key of a mapping that is not in the list.
    void CheckKeys(const std::vector<std::string>& allowed, const std::string& what) const;

    [[noreturn]] void Fail(const std::string& message) const;

private:
    friend class YamlReader;

    Kind m_Kind = Kind::Scalar;
    int m_Line = 0;
    std::string m_File;
    std::string m_Text;
    std::vector<YamlNode> m_Items;
    std::vector<std::pair<std::string, YamlNode>> m_Entries;
};

// The single document of the file (an empty file is an empty mapping). A
// syntax error, a duplicate mapping key or a second document is a complaint.
// The name in messages is the given display name, else the path.
YamlNode YamlLoadFile(const std::string& path, const std::string& displayName = std::string());
