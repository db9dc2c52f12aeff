/*
 * Sorts the argument words into two parallel lists, names and values, which Found searches from
 * the end. Parse checks each word after the program's name against kNames and adds either one
 * entry to both lists or one message to the errors. A bad word does not stop the loop. Nothing
 * here locks, so Parse has to finish before other threads call Found.
 */
#include "core/appcommandline.h"

namespace {

struct CommandLineName {
    const PChar* name;
    bool takesValue;
};

const CommandLineName kNames[] = {
    {u"nosplash", false},        {u"nolumivo", false},        {u"demomode", false},
    {u"autoconnect", false},     {u"title", true},            {u"maximize", false},
    {u"fullscreen", false},      {u"forcefullscreen", false}, {u"hidemousecursor", false},
    {u"startindashboards", false}, {u"showrenderstats", false}, {u"nocalcpids", false},
};

const CommandLineName* FindName(const PString& name)
{
    for (const CommandLineName& entry : kNames)
        if (name.Compare(entry.name) == 0)
            return &entry;
    return nullptr;
}

PString FromUtf8(const char* text)
{
    PString out;
    Utf8ToWideN(text, out, -1);
    return out;
}

}  // namespace

void AppCommandLine::Clear()
{
    m_Given.RemoveAll();
    m_Values.RemoveAll();
    m_Errors.RemoveAll();
    m_Arguments.RemoveAll();
}

bool AppCommandLine::Parse(int argc, const char* const* argv, FILE* report)
{
    Clear();
    for (int i = 0; i < argc; ++i)
        m_Arguments.Add(FromUtf8(argv[i]));
    for (int i = 1; i < argc; ++i) {
        PString word = FromUtf8(argv[i]);
        // A lone "-" has length 1 and is refused here; "--" passes and fails later as an unknown,
        // empty name.
        if (!word.StartsWithChar(u'-') || word.GetLength() < 2) {
            m_Errors.Add(PString::FromFormat(u"Unexpected parameter '%s'", word.GetText()));
            continue;
        }
        PString name = word.StartsWith(u"--") ? word.Mid(2, word.GetLength()) : word.Mid(1, word.GetLength());
        PString value;
        bool inlineValue = false;
        // "--title=Car 1" leaves "title=Car 1", cut at index 5 into "title" and "Car 1".
        int equals = name.FindChar(u'=');
        if (equals >= 0) {
            value = name.Mid(equals + 1, name.GetLength());
            name = name.Left(equals);
            inlineValue = true;
        }
        const CommandLineName* entry = FindName(name);
        if (!entry) {
            m_Errors.Add(PString::FromFormat(u"Unknown option '%s'", word.GetText()));
            continue;
        }
        if (!entry->takesValue) {
            // An empty value counts too: "--maximize=" is an error.
            if (inlineValue) {
                m_Errors.Add(PString::FromFormat(u"Unexpected value for switch '%s'", entry->name));
                continue;
            }
        } else if (!inlineValue) {
            if (i + 1 >= argc) {
                m_Errors.Add(PString::FromFormat(u"Option '%s' requires a value.", entry->name));
                continue;
            }
            // Takes the next word whatever it looks like: "-title -demomode" makes "-demomode" the
            // title. The step of i keeps that word from being read as an option.
            value = FromUtf8(argv[++i]);
        }
        m_Given.Add(entry->name);
        // Added for switches as well, as an empty text, so both lists share one index.
        m_Values.Add(value);
    }
    if (report) {
        for (uint32_t i = 0; i < m_Errors.GetCount(); ++i)
            fprintf(report, "%s\n", WideToUtf8String(m_Errors.GetAt(i).GetText()).GetText());
    }
    return m_Errors.IsEmpty();
}

bool AppCommandLine::Found(const PChar* name) const
{
    PString value;
    return Found(name, value);
}

bool AppCommandLine::Found(const PChar* name, PString& value) const
{
    // A name given twice counts with its last value.
    for (uint32_t i = m_Given.GetCount(); i-- > 0;) {
        if (m_Given.GetAt(i).Compare(name) == 0) {
            value = m_Values.GetAt(i);
            return true;
        }
    }
    return false;
}
