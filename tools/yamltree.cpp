/*
 * Turns a YAML file into a tree of YamlNode values and gives the tools checked access to it.
 * YamlLoadFile drives libyaml, YamlReader copies the parsed document recursively into nodes, and
 * the accessors then test a node's kind before handing out its content. Problems leave as a thrown
 * YamlError; those about a node go through Fail, which puts the node's own file and line in front.
 * The finished tree holds its own strings, so it outlives the parser and its documents.
 */
#include "yamltree.h"

#include <yaml.h>

#include <cstdio>

std::string YamlNode::Where() const
{
    return m_File + ":" + std::to_string(m_Line) + ": ";
}

void YamlNode::Fail(const std::string& message) const
{
    throw YamlError(Where() + message);
}

const std::string& YamlNode::Text() const
{
    if (m_Kind != Kind::Scalar)
        Fail("expected a single value here");
    return m_Text;
}

const std::vector<YamlNode>& YamlNode::Items() const
{
    if (m_Kind != Kind::Sequence)
        Fail("expected a list here");
    return m_Items;
}

const std::vector<std::pair<std::string, YamlNode>>& YamlNode::Entries() const
{
    if (m_Kind != Kind::Mapping)
        Fail("expected a mapping (key: value) here");
    return m_Entries;
}

// Scans in file order. A node that is not a mapping throws in Entries(), so null means only that
// the key is absent. The pointer refers into this node's own entries and is valid only while they
// stay unchanged.
const YamlNode* YamlNode::Find(const std::string& key) const
{
    for (const auto& entry : Entries())
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

const YamlNode& YamlNode::Get(const std::string& key) const
{
    const YamlNode* node = Find(key);
    if (!node)
        Fail("\"" + key + "\" is missing");
    return *node;
}

// The fallback covers only an absent key: a key present with empty text yields the empty text, and
// one holding a list or mapping throws.
std::string YamlNode::GetText(const std::string& key, const std::string& fallback) const
{
    const YamlNode* node = Find(key);
    return node ? node->Text() : fallback;
}

void YamlNode::CheckKeys(const std::vector<std::string>& allowed, const std::string& what) const
{
    for (const auto& entry : Entries()) {
        bool known = false;
        for (const std::string& key : allowed)
            known = known || key == entry.first;
        // Raised on the value's node, as keys are kept as bare strings, so the line reported is
        // where the value starts.
        if (!known)
            entry.second.Fail(what + ": unknown key \"" + entry.first + "\"");
    }
}

class YamlReader {
public:
    YamlReader(yaml_document_t* document, const std::string& file) : m_Document(document), m_File(file) {}

    // The root comes in at depth 0, so depth 64 still passes and 65 fails. A node reached through
    // several aliases is converted again each time, giving separate copies.
    YamlNode Convert(yaml_node_t* node, int depth)
    {
        YamlNode result;
        result.m_File = m_File;
        // libyaml counts lines from 0. File and line are filled in before the first possible Fail,
        // which needs them for its message.
        result.m_Line = (int)node->start_mark.line + 1;
        // Aliases can make a document refer to itself; data files never nest
        // this deep.
        if (depth > 64)
            result.Fail("the document nests too deeply");
        switch (node->type) {
        case YAML_SCALAR_NODE:
            result.m_Kind = YamlNode::Kind::Scalar;
            // Copying by length keeps zero bytes inside a scalar.
            result.m_Text.assign(reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length);
            break;
        case YAML_SEQUENCE_NODE:
            result.m_Kind = YamlNode::Kind::Sequence;
            for (yaml_node_item_t* item = node->data.sequence.items.start; item < node->data.sequence.items.top;
                 ++item)
                result.m_Items.push_back(Convert(yaml_document_get_node(m_Document, *item), depth + 1));
            break;
        case YAML_MAPPING_NODE:
            result.m_Kind = YamlNode::Kind::Mapping;
            for (yaml_node_pair_t* pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top;
                 ++pair) {
                YamlNode key = Convert(yaml_document_get_node(m_Document, pair->key), depth + 1);
                if (!key.IsScalar())
                    key.Fail("a key must be a single value");
                // Find works on the half-built result because its kind is already Mapping. Keys
                // compare as text, so 1 and "1" clash.
                if (result.Find(key.m_Text))
                    key.Fail("the key \"" + key.m_Text + "\" appears twice");
                result.m_Entries.emplace_back(key.m_Text,
                                              Convert(yaml_document_get_node(m_Document, pair->value), depth + 1));
            }
            break;
        default:
            result.Fail("unexpected kind of YAML node");
        }
        return result;
    }

    // Stands in for a missing root. The kind must be set, since a default node is a Scalar and
    // Entries() would throw.
    YamlNode EmptyMapping() const
    {
        YamlNode result;
        result.m_Kind = YamlNode::Kind::Mapping;
        result.m_File = m_File;
        result.m_Line = 1;
        return result;
    }

private:
    yaml_document_t* m_Document;
    std::string m_File;
};

namespace {

struct ParserGuard {
    yaml_parser_t parser;
    FILE* file = nullptr;
    ~ParserGuard()
    {
        // The parser goes first, while the file it reads from is still open.
        yaml_parser_delete(&parser);
        if (file)
            fclose(file);
    }
};

struct DocumentGuard {
    yaml_document_t document;
    // Set only after a successful load, so the destructor never deletes a document that was not
    // filled.
    bool loaded = false;
    ~DocumentGuard()
    {
        if (loaded)
            yaml_document_delete(&document);
    }
};

}  // namespace

YamlNode YamlLoadFile(const std::string& path, const std::string& displayName)
{
    const std::string name = displayName.empty() ? path : displayName;
    ParserGuard guard;
    if (!yaml_parser_initialize(&guard.parser))
        throw YamlError(name + ": cannot start the YAML parser");
    guard.file = fopen(path.c_str(), "rb");
    if (!guard.file)
        throw YamlError(name + ": cannot read the file");
    yaml_parser_set_input_file(&guard.parser, guard.file);

    DocumentGuard first;
    if (!yaml_parser_load(&guard.parser, &first.document))
        throw YamlError(name + ":" + std::to_string(guard.parser.problem_mark.line + 1) + ": " +
                        (guard.parser.problem ? guard.parser.problem : "malformed YAML"));
    first.loaded = true;

    YamlReader reader(&first.document, name);
    yaml_node_t* top = yaml_document_get_root_node(&first.document);
    YamlNode root = top ? reader.Convert(top, 0) : reader.EmptyMapping();

    // After the last document libyaml still loads successfully but yields no root, so a root here
    // means further content. Malformed text after the first document also surfaces in this load.
    DocumentGuard second;
    if (!yaml_parser_load(&guard.parser, &second.document))
        throw YamlError(name + ":" + std::to_string(guard.parser.problem_mark.line + 1) + ": " +
                        (guard.parser.problem ? guard.parser.problem : "malformed YAML"));
    second.loaded = true;
    if (yaml_document_get_root_node(&second.document))
        throw YamlError(name + ": holds more than one document");
    return root;
}
