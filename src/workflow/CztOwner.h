// What the operation-question dialog needs of the dialog that opens it (modally, over its own
// window, which is hidden meanwhile): the exam dialog's texts, its walk over the operation questions and its
// answer-sheet manager.
#pragma once

#include "examdata/QuestionRecord.h"

#include <string>

class ICztOwner
{
public:
    virtual ~ICztOwner() = default;

    // The texts of "text_operation_content" and "edit_operation_content".
    virtual std::wstring CztHeading() const = 0;
    virtual std::wstring CztRequirement() const = 0;
    // The operation list and the index of the current operation question in it.
    virtual CztList& CztQuestions() = 0;
    virtual int CztCurrentIndex() const = 0;
    // Steps to the previous or next question (saving the current answer, showing the new one).
    virtual void OnLast() = 0;
    virtual void OnNext() = 0;
    // The manager's WriteAnswer: stores the answer and schedules the database upload.
    virtual bool WriteAnswer(const std::wstring& tmbh, const std::wstring& answer) = 0;
    // Shows or hides "btn_again".
    virtual void ShowAgainButton(bool show) = 0;
};
