#pragma once

#include <QObject>
#include <QTemporaryDir>

// The outcomes of the dialog's connection test, answered by scripted message boxes.
class TestTesteConexao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void resultado_data();
    void resultado();

private:
    QTemporaryDir m_arquivos;
};
