// The Windows services that the program uses, declared for POSIX systems.
// Only what the program and its tests call is here; names, types, values and
// failure results follow the Windows API so the same code builds on both.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

// BOOL is a plain int: FALSE is 0, TRUE is 1, and any other nonzero value also counts as true in a
// test.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// DWORD and LONG have fixed 32-bit widths, so casts such as ((DWORD)-1) give 0xFFFFFFFF on any
// POSIX target, whatever the width of long.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BYTE* LPBYTE;
// The message parameter and result types are pointer-sized, so a pointer fits in them as it does
// on 64-bit Windows.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

typedef void* HANDLE;
// Each handle type points to its own incomplete struct, so the compiler keeps HKEY, HWND and
// HINSTANCE apart. The registry code turns its RegKey pointers into HKEY values and accepts them
// back only while they are in its set of live keys.
typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
// Module handles are HINSTANCE values; the library code hands out the addresses of one-byte tags,
// so they are distinct and never null.
typedef HINSTANCE HMODULE;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

// ---- errors ----
#define ERROR_SUCCESS 0L
// These are the Windows numbers. The registry functions return them directly as LSTATUS, e.g.
// ERROR_FILE_NOT_FOUND (2) for a missing key or value and ERROR_ACCESS_DENIED (5) when write
// rights are asked of a read-only file.
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_MORE_DATA 234L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_INVALID_OWNER 1307L
#define ERROR_INVALID_ACL 1336L
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CANT_ACCESS_FILE 1920L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

// RegOpenKeyExA and RegQueryValueExA return whatever GetLastError gives as their status when an
// injected fault is due; the library functions set ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND
// through SetLastError.
DWORD GetLastError();
void SetLastError(DWORD dwError);

// ---- files, directories, attributes ----
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define DELETE 0x00010000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
// These three failure values are all 0xFFFFFFFF, the DWORD cast of -1.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
// Casting through intptr_t widens -1 to all ones at pointer width, so this handle differs from
// null.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// OVERLAPPED is only declared, so no object of it can be made and only a pointer to it can be
// passed to ReadFile and WriteFile.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL SetEndOfFile(HANDLE hFile);
BOOL CloseHandle(HANDLE hObject);
BOOL DeleteFileA(LPCSTR lpFileName);
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// ---- module path ----
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// ---- code pages ----
#define CP_ACP 0
#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

// The array sizes come from MAX_DEFAULTCHAR and MAX_LEADBYTES above.
typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

// The registry code treats key names, value names and string data as bytes in the code page that
// GetACP reports.
UINT GetACP();
BOOL GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);

// ---- registry ----
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define KEY_QUERY_VALUE 0x0001u
// The registry counts as write rights whatever KEY_ALL_ACCESS has beyond KEY_READ: 0xF003F &
// ~0x20019 = 0xD0026, plus GENERIC_WRITE and GENERIC_ALL. So KEY_READ alone opens a read-only
// file, but KEY_ALL_ACCESS gets ERROR_ACCESS_DENIED.
#define KEY_READ 0x20019u
#define KEY_ALL_ACCESS 0xF003Fu
// REG_NONE is also the type a parsed value holds until its data is read; REG_MULTI_SZ (7) is not
// defined here.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

// With HKEY_CURRENT_USER and an empty or null subkey, HKEY_CURRENT_USER itself comes back, and
// RegCloseKey accepts it without freeing anything.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
// With pData null, only the type and size are reported. When the buffer is too small,
// ERROR_MORE_DATA comes back with *lpcbData set to the size needed.
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegCloseKey(HKEY hKey);

// ---- windows, dialogs and messages ----
#define WM_NULL 0x0000u
#define WM_DESTROY 0x0002u
#define WM_SETREDRAW 0x000Bu
#define WM_CLOSE 0x0010u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
// The FIRST and LAST pairs are inclusive bounds for the message filters of PeekMessageA and
// GetMessageA.
#define WM_KEYFIRST WM_KEYDOWN
#define WM_KEYLAST 0x0109u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_MOUSEFIRST 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_MOUSELAST 0x020Eu
#define WM_USER 0x0400u
// The progress bar messages are offsets from WM_USER: PBM_SETPOS is 0x402 and PBM_GETPOS is 0x408.
#define PBM_SETPOS (WM_USER + 2)
#define PBM_GETPOS (WM_USER + 8)
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define QS_POSTMESSAGE 0x0008u
// QS_ALLINPUT includes the QS_POSTMESSAGE bit (0x04FF & 0x0008 is nonzero).
#define QS_ALLINPUT 0x04FFu
#define SW_HIDE 0
#define SW_SHOW 5
#define MB_OK 0x00000000u
#define MB_RETRYCANCEL 0x00000005u
#define MB_ICONWARNING 0x00000030u
#define IDOK 1
#define IDCANCEL 2
#define IDRETRY 4
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

// Window and control styles of the dialog templates.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define DS_SETFONT 0x00000040u
#define DS_MODALFRAME 0x00000080u
#define DS_CENTER 0x00000800u
#define BS_PUSHBUTTON 0x00000000u
#define BS_DEFPUSHBUTTON 0x00000001u
#define SS_LEFT 0x00000000u
#define SS_CENTER 0x00000001u
#define SS_CENTERIMAGE 0x00000200u

// Both macros go through uintptr_t, so they also take pointer-sized WPARAM and LPARAM values. E.g.
// MAKEWPARAM(0x1234, 0x5678) is 0x56781234, whose LOWORD is 0x1234 and HIWORD is 0x5678.
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xFFFF))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)(((WORD)(l)) | (((DWORD)(WORD)(h)) << 16)))
// Only the low 16 bits of the id are kept, so 0x10001 becomes the resource 1.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)((WORD)(i)))

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

// A dialog procedure returns INT_PTR, wide enough for a pointer.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// DialogBoxParamA runs a modal dialog and returns the value given to EndDialog; CreateDialogParamA
// returns the window of a modeless one.
INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam);
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
// Nothing to paint here: the front end draws what it is told as it likes.
#define RDW_INVALIDATE 0x0001u
#define RDW_ERASE 0x0004u
#define RDW_UPDATENOW 0x0100u
// HRGN is an untyped pointer, so any region argument, null included, is accepted.
typedef void* HRGN;
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                  UINT wRemoveMsg);
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Here every message is posted: QS_POSTMESSAGE in both words while any waits.
DWORD GetQueueStatus(UINT flags);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageA(const MSG* lpMsg);
int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
// Waits that long, the calling thread doing nothing meanwhile.
void Sleep(DWORD dwMilliseconds);

// ---- common controls: the progress bar needs no set-up here ----
#define ICC_PROGRESS_CLASS 0x00000020u
typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
// Besides a direct call, this is what GetProcAddress returns for "InitCommonControlsEx" on the
// comctl32 handle.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// ---- libraries: the system folder holds the common controls and bcrypt, built in ----
typedef INT_PTR (*FARPROC)();
// LoadLibraryExA ignores its flags and file handle and looks only at the name after the last
// backslash, case-insensitively. So "C:\Windows\System32\bcrypt.dll" and "BCRYPT" give the same
// handle.
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
// SetDllDirectoryA always succeeds. SetDefaultDllDirectories fails with ERROR_INVALID_PARAMETER
// only when its flags are 0.
BOOL SetDllDirectoryA(LPCSTR lpPathName);
BOOL SetDefaultDllDirectories(DWORD DirectoryFlags);
// A null name gives null with ERROR_MOD_NOT_FOUND, as does any name other than the three built-in
// modules, with or without .dll.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// The system folder "C:\Windows\System32" has 19 characters. A buffer of 20 or more gets it with
// its terminator, and 19 is returned. A null buffer, or a size of 19 or less, gets nothing, and 20
// is returned, the size needed.
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Function names are matched case-sensitively, unlike module names. kernel32 offers only
// SetDefaultDllDirectories, and bcrypt offers the nine functions declared below; any other name
// gives null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// ---- cryptography: bcrypt.dll, built in, over OpenSSL's libcrypto ----
// SHA-256 hashing, and ECDSA P-256 verification with an imported public key.
typedef uint32_t ULONG;
typedef BYTE UCHAR;
typedef UCHAR* PUCHAR;
// Wide strings are wchar_t here, so the L"..." algorithm and blob names below have this type.
typedef const wchar_t* LPCWSTR;
typedef LONG NTSTATUS;
typedef void* BCRYPT_HANDLE;
typedef void* BCRYPT_ALG_HANDLE;
typedef void* BCRYPT_HASH_HANDLE;
typedef void* BCRYPT_KEY_HANDLE;
// The header of the blob that BCryptImportKeyPair takes as BCRYPT_ECCPUBLIC_BLOB; for P-256 each
// coordinate is 32 bytes.
typedef struct _BCRYPT_ECCKEY_BLOB {
    ULONG dwMagic;
    ULONG cbKey;
} BCRYPT_ECCKEY_BLOB;
// A nonnegative status is success. Every STATUS_ failure code below has its high bit set, so as a
// 32-bit LONG it is negative; e.g. 0xC0000008 fails the test.
#define BCRYPT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)
#define BCRYPT_SHA256_ALGORITHM L"SHA256"
#define BCRYPT_ECDSA_P256_ALGORITHM L"ECDSA_P256"
#define BCRYPT_ECCPUBLIC_BLOB L"ECCPUBLICBLOB"
#define BCRYPT_ECDSA_PUBLIC_P256_MAGIC 0x31534345u
#define STATUS_SUCCESS ((NTSTATUS)0)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008u)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000Du)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017u)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBu)
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225u)
#define STATUS_INVALID_SIGNATURE ((NTSTATUS)0xC000A000u)
// A provider is opened first and closed last. Hash and key handles are made from it, used, and
// destroyed before it is closed.
NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* phAlgorithm, LPCWSTR pszAlgId, LPCWSTR pszImplementation,
                                            ULONG dwFlags);
NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG dwFlags);
NTSTATUS WINAPI BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR pbHashObject,
                                 ULONG cbHashObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags);
NTSTATUS WINAPI BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags);
NTSTATUS WINAPI BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags);
NTSTATUS WINAPI BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash);
NTSTATUS WINAPI BCryptImportKeyPair(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_KEY_HANDLE hImportKey, LPCWSTR pszBlobType,
                                    BCRYPT_KEY_HANDLE* phKey, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags);
NTSTATUS WINAPI BCryptVerifySignature(BCRYPT_KEY_HANDLE hKey, void* pPaddingInfo, PUCHAR pbHash, ULONG cbHash,
                                      PUCHAR pbSignature, ULONG cbSignature, ULONG dwFlags);
NTSTATUS WINAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE hKey);

// ---- the program's entry, called by our main() ----
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);
