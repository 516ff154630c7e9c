// The update check reached from the Help menu, and the quiet one at start-up.
#include "app/Unit1.h"

#include "update/Checkupdateformunit.h"

namespace {

TCheckUpdateForm *makeCheck(TForm1 *owner, bool interactive)
{
    auto *check = new TCheckUpdateForm(owner, interactive);
    check->OpenLink = [owner](const QString &address) {
        owner->OpenOrSay(address);
        return true;
    };
    return check;
}

} // namespace

void TForm1::CheckUpdate1Click()
{
    // The check goes away by itself once it has shown its outcome.
    makeCheck(this, true)->StartCheck();
}

void TForm1::CheckUpdateQuietly()
{
    makeCheck(this, false)->StartCheck();
}
