// The resources compiled into Update.exe: dialogs (compared field by field with
// the POSIX copy in FindDialogTemplate, so the two cannot drift apart), the
// application manifest, the icon and the image's header. Update.exe is read as
// a data file from the build tree: <build>/tests/unit_tests.exe ->
// <build>/flow/Update.exe. A 64-bit build checks the 32-bit product's image too
// (UPDATE_IMAGE32), so that a machine that cannot run 32-bit programs still
// proves what the product ships.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialog_template.h"
#include "resource.h"
#include "winapi.h"

namespace {

// Dialogs, the icon group and the icon image are expected under kJapanese and the manifest under
// kEnglishUS, and EachResourceHasOneLanguage checks that no other language sits beside them.
const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);        // 0x0411
const WORD kEnglishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);     // 0x0409

std::string OwnUpdateExePath() {
    char sz[MAX_PATH];
    DWORD cch = GetModuleFileNameA(nullptr, sz, MAX_PATH);
    // A count equal to MAX_PATH means the name was cut short, so it is treated like no name at
    // all.
    if (cch == 0 || cch >= MAX_PATH)
        return std::string();
    std::string str(sz, cch);
    // Drop the file name, then the tests folder.
    for (int i = 0; i < 2; ++i) {
        std::string::size_type pos = str.find_last_of("\\/");
        if (pos == std::string::npos)
            return std::string();
        str.erase(pos);
    }
    // The result always ends in a backslash and flow\Update.exe, and Signed depends on that exact
    // suffix.
    return str + "\\flow\\Update.exe";
}

// One built Update.exe and what its header and manifest must say.
struct Image {
    // Also the suffix of each test's name given by INSTANTIATE_TEST_SUITE_P, so it must be unique
    // among ImagesToCheck's images and made only of characters allowed in a test name.
    const char* pszName;           // for the test's name
    // Empty in kImage32 and kImage64; ImagesToCheck fills it in.
    std::string strPath;
    WORD wMachine;                 // IMAGE_FILE_HEADER.Machine
    WORD wOptionalMagic;           // PE32 or PE32+
    const char* pszArchitecture;   // the manifest's processorArchitecture
    // The exact byte size the RT_MANIFEST resource must have. The 32-bit and 64-bit values differ
    // by 2, the same as the lengths of "X86" and "amd64", the only text that differs.
    DWORD cbManifest;
};

// Test names and messages show the image by name, not as bytes.
void PrintTo(const Image& image, std::ostream* pOut) { *pOut << image.pszName << " " << image.strPath; }

// wMachine and wOptionalMagic are compared with the PE header. 0x10B and 0x20B are also the values
// ImportedLibraries tells apart to find the data directories.
const Image kImage32 = {"Image32", "", 0x014C /* i386 */, 0x10B, "X86", 471};
const Image kImage64 = {"Image64", "", 0x8664 /* x86-64 */, 0x20B, "amd64", 473};

// The same image signed with Authenticode (tests/signed/, beside flow/): a
// signature changes nothing of what is checked here.
Image Signed(Image image, const char* pszName, const char* pszFile) {
    image.pszName = pszName;
    image.strPath = image.strPath.substr(0, image.strPath.size() - std::string("flow\\Update.exe").size()) +
                    "tests\\signed\\" + pszFile;
    return image;
}

std::vector<Image> ImagesToCheck() {
    // The image built beside this test program has the test program's own pointer width, so
    // sizeof(void*) picks which header and manifest values it must carry.
    Image own = sizeof(void*) == 8 ? kImage64 : kImage32;
    own.strPath = OwnUpdateExePath();
    // Each image is checked twice: as built, and as its signed copy under tests\signed.
    std::vector<Image> images = {own, Signed(own, sizeof(void*) == 8 ? "SignedImage64" : "SignedImage32", "Update.exe")};
#ifdef UPDATE_IMAGE32
    // A path of the machine that builds, as Wine names it (drive Z: is its root).
    Image image32 = kImage32;
    // UPDATE_IMAGE32 is a build-machine path with '/' separators. It gets a drive prefix, and the
    // loop turns each '/' into a backslash.
    image32.strPath = std::string("Z:") + UPDATE_IMAGE32;
    for (char& ch : image32.strPath) {
        if (ch == '/')
            ch = '\\';
    }
    images.push_back(image32);
    // Derived from own so that its path lands in the same build tree's tests\signed. It then takes
    // kImage32's expectations, since own is the 64-bit image here.
    Image signed32 = Signed(own, "SignedImage32", "Update32.exe");
    signed32.wMachine = kImage32.wMachine;
    signed32.wOptionalMagic = kImage32.wOptionalMagic;
    signed32.pszArchitecture = kImage32.pszArchitecture;
    signed32.cbManifest = kImage32.cbManifest;
    images.push_back(signed32);
#endif
    return images;
}

// Converts the code page 932 strings of the POSIX templates to UTF-16 for comparison with the
// resource text. The first call, with length -1, returns the size including the terminator, the
// second fills the buffer, and the resize drops the terminator. Invalid text records a test
// failure and yields an empty string.
std::wstring Wide(const char* pszCp932) {
    int cch = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pszCp932, -1, nullptr, 0);
    if (cch <= 0) {
        ADD_FAILURE() << "not code page 932 text";
        return std::wstring();
    }
    std::wstring str(static_cast<size_t>(cch), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pszCp932, -1, &str[0], cch);
    str.resize(static_cast<size_t>(cch - 1));
    return str;
}

// Only A to Z change. That is enough to compare class names that windres has upper-cased, and
// every other character is left as it is.
std::wstring AsciiLower(std::wstring str) {
    for (wchar_t& ch : str) {
        if (ch >= L'A' && ch <= L'Z')
            ch = static_cast<wchar_t>(ch - L'A' + L'a');
    }
    return str;
}

// Little-endian reader over resource bytes; a read past the end sets failed.
class Reader {
public:
    Reader(const BYTE* p, size_t cb) : m_p(p), m_cb(cb) {}

    // A failed read leaves m_pos where it was, so every later read fails too and returns 0.
    // Callers can check Failed once, at the end.
    WORD Word() {
        if (m_pos + 2 > m_cb) {
            m_bFailed = true;
            return 0;
        }
        // Low byte first: the bytes 0x34 0x12 give 0x1234.
        WORD w = static_cast<WORD>(m_p[m_pos] | (m_p[m_pos + 1] << 8));
        m_pos += 2;
        return w;
    }
    short Short() { return static_cast<short>(Word()); }
    DWORD Dword() {
        // The low word is read in its own statement because the order in which the two Word calls
        // of one expression run is unspecified.
        DWORD dwLow = Word();
        return dwLow | (static_cast<DWORD>(Word()) << 16);
    }
    // A zero-terminated UTF-16 string.
    std::wstring String() {
        std::wstring str;
        // Ends at the 0 terminator or at a failed read. Because a failed Word returns 0, a string
        // cut off by the end of the data keeps what was read and leaves Failed set.
        for (WORD w = Word(); w != 0 && !m_bFailed; w = Word())
            str += static_cast<wchar_t>(w);
        return str;
    }
    // Rounds the offset up to a multiple of four, counted from the start of the buffer: 5, 6, 7
    // and 8 all become 8.
    void AlignDword() { m_pos = (m_pos + 3) & ~static_cast<size_t>(3); }

    size_t Position() const { return m_pos; }
    bool Failed() const { return m_bFailed; }

private:
    const BYTE* m_p;
    size_t m_cb;
    size_t m_pos = 0;
    bool m_bFailed = false;
};

// A field that is either an ordinal (0xFFFF, then the number) or a string.
struct SzOrOrd {
    bool bOrdinal = false;
    WORD wOrdinal = 0;
    // Empty both for an ordinal and for the single 0 word that means no value.
    std::wstring str;
};

// Handles three forms: a lone 0 for none, 0xFFFF followed by an ordinal word, or a string. For a
// string the first character has already been consumed as wFirst, so it is put back in front of
// the rest: the words 0x61 0x62 0 give "ab".
SzOrOrd ReadSzOrOrd(Reader& reader) {
    SzOrOrd value;
    WORD wFirst = reader.Word();
    if (wFirst == 0xFFFF) {
        value.bOrdinal = true;
        value.wOrdinal = reader.Word();
    } else if (wFirst != 0) {
        value.str = static_cast<wchar_t>(wFirst) + reader.String();
    }
    return value;
}

struct ParsedControl {
    DWORD dwStyle = 0, dwExStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD wId = 0;
    SzOrOrd cls, title;
    // ParseDialog reads this size but never skips the data it counts, so the test requires 0 here
    // for the next control's offset to be right.
    WORD cbCreationData = 0;
};

struct ParsedDialog {
    DWORD dwStyle = 0, dwExStyle = 0;
    WORD cdit = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    SzOrOrd menu, cls;
    std::wstring strCaption;
    WORD wPointSize = 0;
    std::wstring strFont;
    std::vector<ParsedControl> controls;
    // The offset just after the last control's creation-data word. Up to 3 padding bytes may
    // follow it.
    size_t cbParsed = 0;
};

// Reads a DLGTEMPLATE and its DLGITEMTEMPLATEs (the standard layout).
bool ParseDialog(const BYTE* p, size_t cb, ParsedDialog& dialog) {
    // Fields are read in DLGTEMPLATE order, and the point size and font name exist only when
    // DS_SETFONT is in the style. Each control starts on a 4-byte boundary. The loop stops at the
    // first failed read, so on a false return controls may hold fewer than cdit entries.
    Reader reader(p, cb);
    dialog.dwStyle = reader.Dword();
    dialog.dwExStyle = reader.Dword();
    dialog.cdit = reader.Word();
    dialog.x = reader.Short();
    dialog.y = reader.Short();
    dialog.cx = reader.Short();
    dialog.cy = reader.Short();
    dialog.menu = ReadSzOrOrd(reader);
    dialog.cls = ReadSzOrOrd(reader);
    dialog.strCaption = reader.String();
    if (dialog.dwStyle & DS_SETFONT) {
        dialog.wPointSize = reader.Word();
        dialog.strFont = reader.String();
    }
    // Stopping at a failed read also keeps a bad cdit, up to 65535, from pushing that many zeroed
    // controls.
    for (WORD i = 0; i < dialog.cdit && !reader.Failed(); ++i) {
        reader.AlignDword();
        ParsedControl control;
        control.dwStyle = reader.Dword();
        control.dwExStyle = reader.Dword();
        control.x = reader.Short();
        control.y = reader.Short();
        control.cx = reader.Short();
        control.cy = reader.Short();
        control.wId = reader.Word();
        control.cls = ReadSzOrOrd(reader);
        control.title = ReadSzOrOrd(reader);
        control.cbCreationData = reader.Word();
        dialog.controls.push_back(control);
    }
    dialog.cbParsed = reader.Position();
    return !reader.Failed();
}

// Points into the module mapped in SetUp, so it stays valid only until TearDown frees the module;
// a null p means not found.
struct ResourceBytes {
    const BYTE* p = nullptr;
    DWORD cb = 0;
};

class ResourcesTest : public testing::TestWithParam<Image> {
protected:
    void SetUp() override {
        // LOAD_LIBRARY_AS_DATAFILE maps the file for resource lookup without running it, which
        // also lets a 64-bit test process read the 32-bit image.
        m_hModule = LoadLibraryExA(GetParam().strPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_hModule, nullptr) << "cannot load " << GetParam().strPath
                                      << " (the 32-bit one: build the windows preset first)";
    }
    void TearDown() override {
        // TearDown runs even when SetUp's ASSERT has failed, hence the null check.
        if (m_hModule != nullptr)
            FreeLibrary(m_hModule);
    }

    // The resource in exactly this language; empty when there is none.
    ResourceBytes Find(LPCSTR pszType, WORD wName, WORD wLanguage) const {
        ResourceBytes bytes;
        // Not found and not loaded both give a ResourceBytes with a null p, which every caller
        // asserts against.
        HRSRC hResource = FindResourceExA(m_hModule, pszType, MAKEINTRESOURCEA(wName), wLanguage);
        if (hResource == nullptr)
            return bytes;
        HGLOBAL hData = LoadResource(m_hModule, hResource);
        if (hData == nullptr)
            return bytes;
        // LockResource returns a pointer into the mapped module, with nothing to unlock or free
        // afterwards.
        bytes.p = static_cast<const BYTE*>(LockResource(hData));
        bytes.cb = SizeofResource(m_hModule, hResource);
        return bytes;
    }

    // Gathers every language in which this type and id exist, through AddLanguage, with the set's
    // address passed as lParam. The call's result is not checked, so a resource that is missing
    // gives an empty set, and the comparison in EachResourceHasOneLanguage fails.
    std::set<WORD> Languages(LPCSTR pszType, WORD wName) const {
        std::set<WORD> languages;
        EnumResourceLanguagesA(m_hModule, pszType, MAKEINTRESOURCEA(wName), AddLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        return languages;
    }
    // A function, not a lambda: it must be CALLBACK (__stdcall).
    static BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD wLanguage, LONG_PTR lParam) {
        // Returning TRUE lets the enumeration go on, so every language is collected.
        reinterpret_cast<std::set<WORD>*>(lParam)->insert(wLanguage);
        return TRUE;
    }

    HMODULE m_hModule = nullptr;
};

// Each TEST_P runs once per image from ImagesToCheck, named Built/ResourcesTest.<test>/<pszName>.
INSTANTIATE_TEST_SUITE_P(Built, ResourcesTest, testing::ValuesIn(ImagesToCheck()),
                         [](const testing::TestParamInfo<Image>& info) { return std::string(info.param.pszName); });

// ---- image header ----

DWORD ReadDword(const BYTE* p) {
    // Little-endian, like Reader. The caller must make sure that four bytes are there.
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
WORD ReadWord(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

TEST_P(ResourcesTest, HeaderNamesItsMachineAndTheGuiSubsystem) {
    std::ifstream in(GetParam().strPath, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().strPath;
    std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 0x40 bytes cover the DOS header up to and including e_lfanew at 0x3C.
    ASSERT_GE(image.size(), 0x40u);
    ASSERT_EQ(ReadWord(&image[0]), 0x5A4D);  // "MZ"
    DWORD dwPe = ReadDword(&image[0x3C]);    // e_lfanew
    // 24 bytes of signature and file header plus 70 of optional header, enough to read the
    // subsystem word at optional offset 68.
    ASSERT_LE(size_t(dwPe) + 24 + 70, image.size());
    const BYTE* pPe = &image[dwPe];
    EXPECT_EQ(ReadDword(pPe), 0x00004550u);  // "PE\0\0"
    EXPECT_EQ(ReadWord(pPe + 4), GetParam().wMachine);
    // The characteristics word lies at offset 18 of the file header, which starts after the 4-byte
    // signature.
    WORD wCharacteristics = ReadWord(pPe + 4 + 18);
    EXPECT_TRUE(wCharacteristics & 0x0002) << "not an executable image";
    EXPECT_FALSE(wCharacteristics & 0x2000) << "a DLL";
    const BYTE* pOptional = pPe + 24;
    EXPECT_EQ(ReadWord(pOptional), GetParam().wOptionalMagic);
    // The subsystem sits at offset 68 in both the PE32 and the PE32+ layout, so no branch on the
    // magic is needed here.
    EXPECT_EQ(ReadWord(pOptional + 68), 2) << "subsystem: not a GUI program";
}

// The libraries that the image imports, lower case, from its import table.
testing::AssertionResult ImportedLibraries(const std::vector<BYTE>& image, std::set<std::string>* pNames) {
    // Finds the import directory's RVA and maps it to a file offset through the section table. It
    // then walks the 20-byte import descriptors, taking the name RVA at offset 12 of each, until a
    // descriptor with a zero name ends the table.
    const DWORD dwPe = ReadDword(&image[0x3C]);
    const BYTE* pPe = &image[dwPe];
    const WORD wSections = ReadWord(pPe + 6);
    const WORD cbOptional = ReadWord(pPe + 20);
    const BYTE* pOptional = pPe + 24;
    // The data directories follow 96 (PE32) or 112 (PE32+) bytes of the optional header.
    const size_t nDirectories = ReadWord(pOptional) == 0x20B ? 112 : 96;
    // The import table is data directory 1, and each directory is 8 bytes, an RVA and a size, so
    // its RVA lies 8 bytes into the directories.
    const DWORD dwImportRva = ReadDword(pOptional + nDirectories + 8);
    // The section table follows the optional header, whose size comes from the file header rather
    // than being assumed.
    const size_t nSectionTable = dwPe + 24 + cbOptional;
    // 40 bytes per section header.
    if (nSectionTable + 40u * wSections > image.size()) return testing::AssertionFailure() << "section table cut short";
    // Maps an RVA to a file offset through the section whose range, measured by its raw size,
    // holds it. With VirtualAddress 0x2000 and PointerToRawData 0x600, RVA 0x2010 gives 0x610. It
    // returns false when no section holds the RVA or the offset lies beyond the file.
    auto offsetOf = [&](DWORD dwRva, size_t* pnOffset) {
        for (WORD i = 0; i < wSections; ++i) {
            const BYTE* pSection = &image[nSectionTable + 40u * i];
            const DWORD dwVa = ReadDword(pSection + 12);
            const DWORD cbRaw = ReadDword(pSection + 16);
            if (dwRva >= dwVa && dwRva - dwVa < cbRaw) {
                *pnOffset = ReadDword(pSection + 20) + (dwRva - dwVa);
                return *pnOffset < image.size();
            }
        }
        return false;
    };
    size_t nDescriptor = 0;
    if (!offsetOf(dwImportRva, &nDescriptor)) return testing::AssertionFailure() << "no import table";
    // Each pass reads one 20-byte descriptor. The table must end with a zero name before the file
    // ends.
    for (; nDescriptor + 20 <= image.size(); nDescriptor += 20) {
        const DWORD dwNameRva = ReadDword(&image[nDescriptor + 12]);
        if (dwNameRva == 0) return testing::AssertionSuccess();
        size_t nName = 0;
        if (!offsetOf(dwNameRva, &nName)) return testing::AssertionFailure() << "import name outside the image";
        std::string strName;
        // Lower-cases ASCII letters so that names compare without regard to the case the linker
        // wrote.
        for (; nName < image.size() && image[nName] != 0; ++nName)
            strName += static_cast<char>(image[nName] >= 'A' && image[nName] <= 'Z' ? image[nName] + 32 : image[nName]);
        pNames->insert(strName);
    }
    return testing::AssertionFailure() << "import table runs past the image";
}

// Windows takes its known libraries from the system folder only; any other
// imported library is looked for in the program's folder first, where a
// file of that name would run inside the updater.
TEST_P(ResourcesTest, ImportsOnlyLibrariesThatWindowsTakesFromTheSystemFolder) {
    std::ifstream in(GetParam().strPath, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().strPath;
    const std::vector<BYTE> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(image.size(), 0x400u);
    std::set<std::string> names;
    ASSERT_TRUE(ImportedLibraries(image, &names));
    // Checked first because an empty set would let the loop below pass.
    EXPECT_TRUE(names.count("kernel32.dll")) << "the import table was not read";
    const std::set<std::string> known = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                                         "ole32.dll",    "shell32.dll", "user32.dll"};
    for (const std::string& strName : names) {
        EXPECT_TRUE(known.count(strName)) << strName << " is not one of Windows' known libraries";
    }
}

// ---- dialogs ----

void ExpectClass(const SzOrOrd& cls, const char* pszClass) {
    // Only Button and Static must be stored as atoms. Any other class must be stored by name and
    // is compared, ignoring ASCII case, with the template's code page 932 name.
    if (std::strcmp(pszClass, "Button") == 0 || std::strcmp(pszClass, "Static") == 0) {
        // Predefined classes go by their atoms.
        EXPECT_TRUE(cls.bOrdinal) << "class by name: " << testing::PrintToString(cls.str);
        EXPECT_EQ(cls.wOrdinal, std::strcmp(pszClass, "Button") == 0 ? 0x0080 : 0x0082);
    } else {
        // windres upper-cases class names; the system matches them regardless of case.
        EXPECT_FALSE(cls.bOrdinal) << "class by atom " << cls.wOrdinal;
        EXPECT_EQ(AsciiLower(cls.str), AsciiLower(Wide(pszClass)));
    }
}

TEST_P(ResourcesTest, DialogsMatchTheirPosixTemplates) {
    for (WORD wId : {WORD(IDD_CONFIRM), WORD(IDD_PROGRESS)}) {
        SCOPED_TRACE(wId);
        const DialogTemplate* pExpected = FindDialogTemplate(wId);
        ASSERT_NE(pExpected, nullptr);
        // Only the Japanese copy is parsed, since it is the only language
        // EachResourceHasOneLanguage allows.
        ResourceBytes bytes = Find(MAKEINTRESOURCEA(5) /* RT_DIALOG */, wId, kJapanese);
        ASSERT_NE(bytes.p, nullptr) << "no Japanese dialog";
        // The four bytes needed to read the first two words just below.
        ASSERT_GE(bytes.cb, 4u);

        // DLGTEMPLATEEX would start with version 1 and signature 0xFFFF.
        WORD wFirst = static_cast<WORD>(bytes.p[0] | (bytes.p[1] << 8));
        WORD wSecond = static_cast<WORD>(bytes.p[2] | (bytes.p[3] << 8));
        EXPECT_FALSE(wFirst == 1 && wSecond == 0xFFFF) << "extended dialog template";

        ParsedDialog dialog;
        ASSERT_TRUE(ParseDialog(bytes.p, bytes.cb, dialog)) << "template runs past its " << bytes.cb << " bytes";
        // More than 3 bytes left after cbParsed would mean the template holds data this parser
        // never read.
        EXPECT_LT(bytes.cb - dialog.cbParsed, 4u) << "bytes left after the last control";

        EXPECT_EQ(dialog.dwStyle, pExpected->dwStyle);
        // The POSIX template has no extended style field, so the resource must carry 0.
        EXPECT_EQ(dialog.dwExStyle, 0u);
        EXPECT_EQ(dialog.x, pExpected->x);
        EXPECT_EQ(dialog.y, pExpected->y);
        EXPECT_EQ(dialog.cx, pExpected->cx);
        EXPECT_EQ(dialog.cy, pExpected->cy);
        EXPECT_FALSE(dialog.menu.bOrdinal);
        EXPECT_TRUE(dialog.menu.str.empty()) << "menu";
        EXPECT_FALSE(dialog.cls.bOrdinal);
        EXPECT_TRUE(dialog.cls.str.empty()) << "class";
        EXPECT_EQ(dialog.strCaption, Wide(pExpected->pszCaption));
        EXPECT_EQ(dialog.wPointSize, pExpected->wPointSize);
        EXPECT_EQ(dialog.strFont, Wide(pExpected->pszFont));

        // An ASSERT, so that indexing controls below stays in range: a successful ParseDialog
        // pushed exactly cdit controls.
        ASSERT_EQ(dialog.cdit, pExpected->nControls);
        for (int i = 0; i < pExpected->nControls; ++i) {
            SCOPED_TRACE(i);
            const DialogControl& want = pExpected->pControls[i];
            const ParsedControl& control = dialog.controls[static_cast<size_t>(i)];
            EXPECT_EQ(control.dwStyle, want.dwStyle);
            EXPECT_EQ(control.dwExStyle, 0u);
            EXPECT_EQ(control.x, want.x);
            EXPECT_EQ(control.y, want.y);
            EXPECT_EQ(control.cx, want.cx);
            EXPECT_EQ(control.cy, want.cy);
            EXPECT_EQ(control.wId, static_cast<WORD>(want.nId));
            ExpectClass(control.cls, want.pszClass);
            EXPECT_FALSE(control.title.bOrdinal);
            EXPECT_EQ(control.title.str, Wide(want.pszText));
            EXPECT_EQ(control.cbCreationData, 0);
        }
    }
}

// A second copy in another language would be picked on some systems instead.
TEST_P(ResourcesTest, EachResourceHasOneLanguage) {
    struct Case {
        const char* pszWhat;
        LPCSTR pszType;
        WORD wName;
        WORD wLanguage;
    };
    const Case cases[] = {
        {"confirmation dialog", MAKEINTRESOURCEA(5) /* RT_DIALOG */, IDD_CONFIRM, kJapanese},
        {"progress dialog", MAKEINTRESOURCEA(5) /* RT_DIALOG */, IDD_PROGRESS, kJapanese},
        {"icon group", MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, IDI_UPDATE, kJapanese},
        {"icon image", MAKEINTRESOURCEA(3) /* RT_ICON */, 1, kJapanese},
        {"manifest", MAKEINTRESOURCEA(24) /* RT_MANIFEST */, 1, kEnglishUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Exactly one language per resource: an extra copy, or a copy under the wrong language
        // alone, makes the sets differ.
        EXPECT_EQ(Languages(c.pszType, c.wName), std::set<WORD>{c.wLanguage});
    }
}

// ---- manifest ----

struct XmlElement {
    std::string strPath;  // names from the root, separated by '/'
    // A map, so attribute order in the text does not matter; duplicates are refused by ParseXml
    // before they would reach it.
    std::map<std::string, std::string> attributes;

    bool operator==(const XmlElement& other) const {
        return strPath == other.strPath && attributes == other.attributes;
    }
};

// gtest prints elements this way when the vectors in the manifest test differ.
void PrintTo(const XmlElement& element, std::ostream* pOut) {
    *pOut << element.strPath << " {";
    for (const auto& attribute : element.attributes)
        *pOut << ' ' << attribute.first << "=\"" << attribute.second << '"';
    *pOut << " }";
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
// The colon is included so that a prefixed name reads as one name.
bool IsNameChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == ':' || ch == '.' || ch == '-';
}

// Just enough XML for a manifest: an optional declaration, then elements with
// double-quoted attributes and only white space between the tags. Returns an
// empty string, or what is wrong.
std::string ParseXml(const std::string& text, std::vector<XmlElement>& elements) {
    // pos walks the text once. A declaration, if the text starts with "<?xml ", is skipped up to
    // its "?>". Each start tag makes one element whose path joins the names still open:
    // <a><b/></a> gives "a" and "a/b".
    size_t pos = 0;
    if (text.compare(0, 6, "<?xml ") == 0) {
        pos = text.find("?>");
        if (pos == std::string::npos)
            return "unterminated declaration";
        pos += 2;
    }
    // Names of elements opened with '>' and not yet closed; a self-closing tag is never pushed.
    std::vector<std::string> open;
    // Counts elements started while nothing is open, so "<a/><b/>" fails at b.
    int nRoots = 0;
    auto readName = [&]() {
        size_t start = pos;
        while (pos < text.size() && IsNameChar(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    };
    auto skipSpace = [&]() {
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
    };
    for (;;) {
        skipSpace();
        if (pos == text.size())
            break;
        if (text[pos] != '<')
            return "text outside a tag at " + std::to_string(pos);
        ++pos;
        if (pos < text.size() && text[pos] == '/') {
            ++pos;
            std::string strName = readName();
            skipSpace();
            if (pos >= text.size() || text[pos] != '>')
                return "bad end tag " + strName;
            ++pos;
            if (open.empty() || open.back() != strName)
                return "end tag " + strName + " does not close the open element";
            open.pop_back();
            continue;
        }
        std::string strName = readName();
        // An empty name catches a "<!" comment, a "<?" instruction after the declaration, and a
        // bare '<'.
        if (strName.empty())
            return "not an element at " + std::to_string(pos);
        // nRoots goes up only for an element opened at top level.
        if (open.empty() && ++nRoots > 1)
            return "second root element " + strName;
        XmlElement element;
        for (const std::string& strParent : open)
            element.strPath += strParent + "/";
        element.strPath += strName;
        for (;;) {
            skipSpace();
            if (text.compare(pos, 2, "/>") == 0) {
                pos += 2;
                break;
            }
            if (text.compare(pos, 1, ">") == 0) {
                ++pos;
                open.push_back(strName);
                break;
            }
            std::string strAttribute = readName();
            // The value must follow '=' directly in double quotes, with no space around '='.
            if (strAttribute.empty() || text.compare(pos, 2, "=\"") != 0)
                return "bad attribute in " + strName;
            pos += 2;
            // The value runs to the next '"' and is kept as it is, with no entities decoded.
            size_t end = text.find('"', pos);
            if (end == std::string::npos)
                return "unterminated attribute " + strAttribute;
            // emplace reports false when the attribute name is already in the map.
            if (!element.attributes.emplace(strAttribute, text.substr(pos, end - pos)).second)
                return "attribute " + strAttribute + " twice";
            pos = end + 1;
        }
        elements.push_back(element);
    }
    if (!open.empty())
        return "element " + open.back() + " not closed";
    // An empty string means the text was accepted.
    return std::string();
}

TEST_P(ResourcesTest, ManifestAsksForTheHighestAvailableLevelAndNothingElse) {
    ResourceBytes bytes = Find(MAKEINTRESOURCEA(24) /* RT_MANIFEST */, 1, kEnglishUS);
    ASSERT_NE(bytes.p, nullptr) << "no English (US) manifest 1";
    // The exact size is checked, so any change in the manifest text, even white space, fails here.
    EXPECT_EQ(bytes.cb, GetParam().cbManifest);

    std::string text(reinterpret_cast<const char*>(bytes.p), bytes.cb);
    std::vector<XmlElement> elements;
    // Compared with "" so that a failure prints the parser's message.
    ASSERT_EQ(ParseXml(text, elements), "");

    const std::string kTrust = "assembly/trustInfo";
    const std::string kPrivileges = kTrust + "/security/requestedPrivileges";
    // Elements come in document order. The list fixes both the order and the whole set of
    // elements, so any further element or attribute makes the vectors differ.
    const std::vector<XmlElement> expected = {
        {"assembly", {{"xmlns", "urn:schemas-microsoft-com:asm.v1"}, {"manifestVersion", "1.0"}}},
        {"assembly/assemblyIdentity",
         {{"version", "1.0.0.0"}, {"processorArchitecture", GetParam().pszArchitecture}, {"name", "Update.exe"}, {"type", "win32"}}},
        {kTrust, {{"xmlns", "urn:schemas-microsoft-com:asm.v3"}}},
        {kTrust + "/security", {}},
        {kPrivileges, {}},
        {kPrivileges + "/requestedExecutionLevel", {{"level", "highestAvailable"}, {"uiAccess", "false"}}},
    };
    EXPECT_EQ(elements, expected);
}

// The manifest checker itself, on texts it must refuse.
TEST(ManifestXmlTest, MalformedTextIsRefused) {
    // Each text fails on one check: end tags crossed, text in an element, a repeated attribute, an
    // unquoted value, two roots, an element left open, an unended declaration, and a comment.
    const char* const texts[] = {
        "<a><b></a></b>",
        "<a>text</a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x=1/>",
        "<a/><b/>",
        "<a>",
        "<?xml version=\"1.0\"",
        "<!-- comment --><a/>",
    };
    for (const char* pszText : texts) {
        SCOPED_TRACE(pszText);
        std::vector<XmlElement> elements;
        EXPECT_NE(ParseXml(pszText, elements), "");
    }
}

// ---- icon ----

TEST_P(ResourcesTest, IconGroupHoldsOneSixteenColourImage) {
    ResourceBytes group = Find(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, IDI_UPDATE, kJapanese);
    ASSERT_NE(group.p, nullptr) << "no Japanese icon group";
    // A 6-byte GRPICONDIR and one 14-byte entry, so the group can name no second image.
    ASSERT_EQ(group.cb, 6u + 14u);  // GRPICONDIR, one GRPICONDIRENTRY
    EXPECT_EQ(ReadWord(group.p + 0), 0);  // reserved
    EXPECT_EQ(ReadWord(group.p + 2), 1);  // icons, not cursors
    EXPECT_EQ(ReadWord(group.p + 4), 1);  // entries
    const BYTE* pEntry = group.p + 6;
    EXPECT_EQ(pEntry[0], 32);             // width
    EXPECT_EQ(pEntry[1], 32);             // height
    EXPECT_EQ(pEntry[2], 16);             // colours
    EXPECT_EQ(pEntry[3], 0);
    EXPECT_EQ(ReadWord(pEntry + 4), 1);   // planes
    EXPECT_EQ(ReadWord(pEntry + 6), 4);   // bits per pixel
    // The image's byte size, matched by the RT_ICON resource checked in the next test.
    EXPECT_EQ(ReadDword(pEntry + 8), 744u);
    EXPECT_EQ(ReadWord(pEntry + 12), 1);  // RT_ICON identifier

    // The system picks that image for a 32 x 32 icon.
    EXPECT_EQ(LookupIconIdFromDirectoryEx(const_cast<BYTE*>(group.p), TRUE, 32, 32, 0), 1);
}

TEST_P(ResourcesTest, IconImageIsAThirtyTwoPixelSixteenColourBitmapWithMask) {
    ResourceBytes image = Find(MAKEINTRESOURCEA(3) /* RT_ICON */, 1, kJapanese);
    ASSERT_NE(image.p, nullptr) << "no Japanese icon image 1";
    // 744 is the 40-byte header plus 16 palette entries of 4 bytes (64), 32 rows of 16 colour
    // bytes (512) and 32 mask rows of 4 bytes (128).
    ASSERT_EQ(image.cb, 744u);
    const BYTE* p = image.p;
    EXPECT_EQ(ReadDword(p + 0), 40u);        // biSize
    EXPECT_EQ(ReadDword(p + 4), 32u);        // biWidth
    EXPECT_EQ(ReadDword(p + 8), 64u);        // biHeight: colours and mask
    EXPECT_EQ(ReadWord(p + 12), 1);          // biPlanes
    EXPECT_EQ(ReadWord(p + 14), 4);          // biBitCount
    EXPECT_EQ(ReadDword(p + 16), 0u);        // biCompression: BI_RGB
    DWORD dwColoursUsed = ReadDword(p + 32);
    // For a 4-bit bitmap, 0 and 16 both mean a full 16-entry palette.
    EXPECT_TRUE(dwColoursUsed == 0 || dwColoursUsed == 16) << dwColoursUsed;

    // The standard 16-colour palette, as blue, green, red, 0.
    static const BYTE kPalette[16][3] = {
        {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
        {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
        {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
        {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
    };
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // The palette follows the 40-byte header, 4 bytes an entry.
        const BYTE* pQuad = p + 40 + 4 * i;
        EXPECT_EQ(pQuad[2], kPalette[i][0]);  // red
        EXPECT_EQ(pQuad[1], kPalette[i][1]);  // green
        EXPECT_EQ(pQuad[0], kPalette[i][2]);  // blue
        EXPECT_EQ(pQuad[3], 0);
    }

    // Rows are stored bottom first: 16 bytes of colour indexes, then the mask
    // at 4 bytes a row (1 = transparent).
    const BYTE* pColours = p + 40 + 64;
    // The mask follows the 32 colour rows of 16 bytes each.
    const BYTE* pMask = pColours + 32 * 16;
    int nTransparent = 0, nBlue = 0, nBlueInLowerHalf = 0, nVisibleUnderTransparent = 0;
    for (int y = 0; y < 32; ++y) {
        // Rows run bottom first, so display row 0, the top, is stored row 31.
        const int stored = 31 - y;
        for (int x = 0; x < 32; ++x) {
            // Two pixels a byte with the left one in the high nibble: x=5 reads byte 2, low
            // nibble.
            BYTE b = pColours[stored * 16 + x / 2];
            int index = (x % 2 == 0) ? (b >> 4) : (b & 0x0F);
            // One mask bit a pixel with the leftmost in the high bit: x=10 reads byte 1, shifted
            // right by 5.
            bool bTransparent = (pMask[stored * 4 + x / 8] >> (7 - x % 8)) & 1;
            if (bTransparent) {
                ++nTransparent;
                // Colour 0 under the mask leaves the background as it is;
                // any other would show through as an inverted speck.
                if (index != 0)
                    ++nVisibleUnderTransparent;
            } else if (index == 12) {
                // Index 12 is the entry the palette check holds to red 0, green 0 and blue 0xFF.
                ++nBlue;
                // y counts from the top in display order, so y from 16 to 31 is the lower half.
                if (y >= 16)
                    ++nBlueInLowerHalf;
            }
        }
    }
    EXPECT_GT(nTransparent, 0) << "no transparent background";
    EXPECT_LT(nTransparent, 32 * 32) << "nothing drawn";
    EXPECT_EQ(nVisibleUnderTransparent, 0);
    EXPECT_GT(nBlue, 0) << "no blue screen";
    // The screen is on the monitor, above the keyboard: blue below the middle
    // means the rows were stored top first.
    EXPECT_EQ(nBlueInLowerHalf, 0);

    // The corners are background.
    for (int corner = 0; corner < 4; ++corner) {
        // Corners 0 and 1 are stored row 0, the bottom, and corners 2 and 3 stored row 31, the
        // top; even corners are at x=0, odd ones at x=31.
        int stored = (corner < 2) ? 0 : 31, x = (corner % 2 == 0) ? 0 : 31;
        EXPECT_TRUE((pMask[stored * 4 + x / 8] >> (7 - x % 8)) & 1) << "corner " << corner;
    }

    // And the system makes an icon of it.
    HICON hIcon = CreateIconFromResourceEx(const_cast<BYTE*>(image.p), image.cb, TRUE, 0x00030000, 32, 32, 0);
    // A null handle means the system could not make an icon from these bytes.
    EXPECT_NE(hIcon, nullptr);
    if (hIcon != nullptr)
        DestroyIcon(hIcon);
}

}  // namespace
