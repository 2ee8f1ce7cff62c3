#pragma once

#include "config/FilePicker.h"

class QWidget;

// The file-open picker the user sees: a Qt file dialog that also accepts a name that does not exist.
class FilePickerWidget : public FilePicker
{
public:
    // Without a parent the picker opens over the active modal dialog.
    explicit FilePickerWidget(QWidget *parent = nullptr);

    bool openFile(const FilePickerRequest &request, QString &chosenPath) override;

    // "Desc (*.a;*.b)|*.a;*.b|Todos (*.*)|*.*" in the form QFileDialog takes.
    static QStringList filtrosQt(const QString &filter);

private:
    QWidget *m_parent;
};
