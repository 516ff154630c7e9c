// The option dialogs reached from the main window.
#include "app/Unit1.h"

#include "app/Application.h"
#include "base/AppError.h"
#include "options/Generaloptionunit.h"
#include "options/Mp3unit.h"

#include <QLineEdit>

void TForm1::CreateGeneralOptionForm()
{
    if (GeneralOptionForm)
        return;
    GeneralOptionForm = new TGeneralOptionForm(this);
    TGeneralOptionForm::Hooks &hooks = GeneralOptionForm->hooks;
    hooks.outputFolderShown = [this](const QString &shown) { Edit1->setText(shown); };
    hooks.showError = [](const std::exception_ptr &error) { VoxApplication::ShowException(error); };
    // Loading may raise ConvertError; the dialog exists all the same.
    GeneralOptionForm->FormCreate();
}

namespace {

// The dialog is created on first use when start-up did not; a bad value it
// loads is shown, and the dialog opens all the same.
void ensureGeneralOptionForm(TForm1 &f)
{
    try {
        f.CreateGeneralOptionForm();
    } catch (const AppError &) {
        VoxApplication::ShowException(std::current_exception());
    }
}

} // namespace

void TForm1::ToolButton5Click()
{
    ensureGeneralOptionForm(*this);
    GeneralOptionForm->exec();
}

void TForm1::SpeedButton6Click()
{
    ensureGeneralOptionForm(*this);
    GeneralOptionForm->SpeedButton1Click();
}

void TForm1::SpeedButton22Click()
{
    TMp3Form form(this);
    form.showError = [](const std::exception_ptr &error) { VoxApplication::ShowException(error); };
    form.exec();
}
