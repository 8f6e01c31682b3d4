/*
 * Limits a combo box to its own items; of several equal apart from case, the first is selected.
 */
#include "PickList.h"

PickList::PickList(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
}

bool PickList::setText(const QString &text)
{
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}
