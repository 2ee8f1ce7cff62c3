#pragma once

#include <QString>

// The data-source password as Config.ini stores it (key Password of section Banco).

// The protected form to write; an empty password stays empty. Throws DravolenError when the
// password cannot be protected, or is so long that its protected form would not fit in a value:
// it is never written in clear instead.
QString ProtegerSenha(const QString &plain);

// The password inside a stored value. A value that is not in the protected form is the password
// itself (older installations, hand-written files). A protected value that does not open here
// (another machine, a damaged value or key) gives an empty password.
QString RevelarSenha(const QString &stored);
