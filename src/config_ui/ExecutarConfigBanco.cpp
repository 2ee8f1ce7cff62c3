#include "config_ui/ExecutarConfigBanco.h"

#include "config_ui/FilePickerWidget.h"
#include "config_ui/TFrmConfigBanco.h"

bool ExecutarConfigBanco(MessageBoxes &boxes, QWidget *parent)
{
    FilePickerWidget picker; // opens over the modal dialog
    TFrmConfigBanco dialogo(boxes, picker, parent);
    return dialogo.exec() == QDialog::Accepted;
}
