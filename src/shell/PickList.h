#pragma once

#include <QComboBox>

// A drop-down list that accepts only its own items. Setting its text selects
// the item that equals it apart from letter case; reading gives the selected
// item's own text.
class PickList : public QComboBox
{
    Q_OBJECT

public:
    explicit PickList(QWidget *parent = nullptr);

    QString text() const { return currentText(); }
    // Gives false, leaving the selection as it was, when no item matches.
    bool setText(const QString &text);
};
