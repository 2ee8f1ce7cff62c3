#pragma once

#include <QtTest/QTest>

namespace detalhe {
template <typename Teste> int executarTeste(int argc, char *argv[])
{
    Teste teste;
    return QTest::qExec(&teste, argc, argv);
}
} // namespace detalhe

// Runs several test classes in one program, one after the other, each as its own QTest run; the
// program fails when any of them fails.
template <typename... Testes> int ExecutarTestes(int argc, char *argv[])
{
    int falhas = 0;
    ((falhas += detalhe::executarTeste<Testes>(argc, argv)), ...);
    return falhas == 0 ? 0 : 1;
}
