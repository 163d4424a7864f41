// A user played by a window observer, for running the whole update under the
// POSIX window services: answers the confirmation, may press Cancel at a bar
// update or type and click all through the copy, and reads the message boxes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "window_posix.h"

// Destroy: the dialog is gone before anyone answers, as when it cannot be shown.
enum class Answer { Ok, Cancel, Enter, Escape, Close, Nothing, Destroy };

struct Box {
    std::string strText;
    bool bHasCaption;
    std::string strCaption;
    UINT uType;
    bool bProgressAlive;
    std::string strWatchedFile;  // the watched file's bytes when the box came
    bool bInputWaiting;          // keys or clicks were queued when the box came
};

class User : public WindowObserver {
public:
    Answer answer = Answer::Ok;
    size_t nCancelAtProgress = 0;  // 1-based bar update at which Cancel is pressed
    std::string strWatchPath;      // read when a message box comes
    // At every bar update, Enter pressed and a click, queued for the thread
    // as a user holding Enter down and clicking during the copy gives them.
    bool bTypeDuringCopy = false;

    std::string strConfirmCaption;
    std::string strConfirmMessage;
    bool bProgressWasShown = false;
    std::vector<int> progress;
    std::vector<Box> boxes;
    size_t nInputDiscards = 0;      // how often the program discarded queued input
    size_t nDiscardsAtConfirm = 0;  // of those, the ones before the confirmation

    void OnDialogCreated(HWND hDlg, int nTemplateId) override;
    void OnTextChanged(HWND hWnd) override;
    void OnProgress(HWND hDlg, int nControlId, int nPosition) override;
    void OnInputDiscarded() override;
    int OnMessageBox(const char* pszText, const char* pszCaption, UINT uType) override;

private:
    HWND m_hProgress = nullptr;
};
