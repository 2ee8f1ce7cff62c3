#include "app/WidgetMessageBoxes.h"

#include <QGuiApplication>

WidgetMessageBoxes::WidgetMessageBoxes(QWidget *parent)
    : m_parent(parent)
{ }

void WidgetMessageBoxes::setParent(QWidget *parent)
{
    m_parent = parent;
}

void WidgetMessageBoxes::information(const QString &text)
{
    mostrar(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void WidgetMessageBoxes::message(const QString &text)
{
    mostrar(QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

void WidgetMessageBoxes::error(const QString &text)
{
    mostrar(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetMessageBoxes::question(const QString &text)
{
    return mostrar(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

bool WidgetMessageBoxes::errorQuestion(const QString &text)
{
    return mostrar(QMessageBox::Critical, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

QMessageBox::StandardButton WidgetMessageBoxes::mostrar(QMessageBox::Icon icon, const QString &text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // A hidden parent (the console in the tray) would keep the box off screen on some platforms.
    QWidget *parent = m_parent && m_parent->isVisible() ? m_parent.data() : nullptr;
    QString texto = text;
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), texto, buttons, parent);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}
