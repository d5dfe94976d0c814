// Plain message boxes without an owner window, with a seam through which tests answer them.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// Shows text in a modal box without owner, caption "Message" (or the one set below), one OK button.
void ShowMessageBox(const QString& text);

// The caption and button text of later boxes, in the operator's language; empty keeps the default.
void SetMessageBoxTexts(const QString& caption, const QString& ok);

// The same box once the message loop runs (at once when it runs already), for messages found while
// the program's windows are still being created.
void ShowMessageBoxLater(const QString& text);

// Replaces the modal box: while set, every message box calls the handler with its caption and
// text instead of showing anything. An empty function restores the real box.
using MessageBoxHandler = std::function<void(const QString& caption, const QString& text)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// Asks text in a modal box with Yes and Cancel, Cancel the default (Escape and the close box too);
// true only for Yes. Same caption as the message boxes.
bool AskYesCancel(const QString& text);

// The question box itself, not yet shown: Yes and Cancel in the texts set below, Cancel the default
// (Escape and the close box too). For a question that needs its own caption or owner.
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& caption, const QString& text);

// The Yes and Cancel texts of later questions, in the operator's language; empty keeps the default.
void SetQuestionBoxTexts(const QString& yes, const QString& cancel);

// Replaces the question box: while set, every question calls the handler with its caption and text
// and returns its answer. An empty function restores the real box.
using QuestionBoxHandler = std::function<bool(const QString& caption, const QString& text)>;
void SetQuestionBoxHandler(QuestionBoxHandler handler);
