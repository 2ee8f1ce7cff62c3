#include "ExecutarConfigBanco.h"

#include "FilePickerWidget.h"
#include "TFrmConfigBanco.h"

bool ExecutarConfigBanco(MessageBoxes &boxes, QWidget *parent)
{
    FilePickerWidget picker; // opens over the modal dialog
    TFrmConfigBanco dialogo(boxes, picker, parent);
    return dialogo.exec() == QDialog::Accepted;
}
