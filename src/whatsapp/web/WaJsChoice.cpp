/*
 * Settles on one bundle in steps: start() splits the folder's files into refused and still in
 * question, next() decides what is needed now, and check() and onChecked() run one page check and
 * feed its verdict back into next(). m_candidates and m_checked are parallel lists, so an entry
 * removed from one must be removed from the other. One check at most is under way and the lists
 * stay unchanged meanwhile, which keeps the index held by its callback valid. finish() ends the
 * run and hands over m_result.
 */
#include "whatsapp/web/WaJsChoice.h"

WaJsChoice::WaJsChoice(const QString &folder, PageCheck pageCheck, std::function<void(const Result &)> done)
    : m_folder(folder)
    , m_pageCheck(std::move(pageCheck))
    , m_done(std::move(done))
{ }

WaJsChoice::~WaJsChoice()
{
    // Possibly from within the check's own report.
    if (m_check)
        m_check->deleteLater();
}

void WaJsChoice::start()
{
    const QList<WaJsFolder::Candidate> found = WaJsFolder::read(m_folder);
    for (const WaJsFolder::Candidate &c : found) {
        if (!c.refusal.isEmpty()) {
            refuse(c, c.refusal);
        } else {
            m_candidates.append(c);
            m_checked.append(false);
        }
    }
    next();
}

void WaJsChoice::next()
{
    // No comparison is possible without a version, so one file lacking it goes to the page, and
    // onChecked() comes back here for the next.
    for (int i = 0; i < m_candidates.size(); ++i) {
        if (m_candidates.at(i).bundle.version.isEmpty()) {
            check(i);
            return;
        }
    }
    const QString builtIn = WaJsBundle::embeddedVersion();
    int best = -1;
    // i advances only when the entry stays, since removeAt() moves the following one into its
    // place. With 4.6.0 built in and 4.5.0, 4.7.0 found, 4.5.0 goes and 4.7.0 becomes entry 0.
    // best is always below i, so a removal never shifts it.
    for (int i = 0; i < m_candidates.size();) {
        const WaJsFolder::Candidate &c = m_candidates.at(i);
        if (WaJsBundle::compareVersions(c.bundle.version, builtIn) <= 0) {
            refuse(c, WaJsCheck::notNewerReason());
            m_candidates.removeAt(i);
            m_checked.removeAt(i);
            continue;
        }
        // Equal versions: the tarball, whose version its package states.
        if (best < 0 || WaJsBundle::compareVersions(c.bundle.version, m_candidates.at(best).bundle.version) > 0
            || (WaJsBundle::compareVersions(c.bundle.version, m_candidates.at(best).bundle.version) == 0
                && WaJsFolder::isTarballName(c.fileName)))
            best = i;
        ++i;
    }
    if (best < 0) {
        finish(WaJsBundle::embedded());
    } else if (m_checked.at(best)) {
        m_result.lines << WaJsCheck::usingLine(m_candidates.at(best).bundle);
        finish(m_candidates.at(best).bundle);
    } else {
        // A tarball not yet run in a page: if usable, the comparison is made again with the
        // version of its verdict.
        check(best);
    }
}

void WaJsChoice::check(int index)
{
    // m_alive dies with this object, so the report must test it before touching a member.
    const std::weak_ptr<int> alive = m_alive;
    const WaJsBundle bundle = m_candidates.at(index).bundle;
    std::unique_ptr<QObject> pageCheck = m_pageCheck(
        WaJsCheck::pageScript(bundle.source), [this, alive, index, bundle](const WaJsCheck::PageResult &page) {
            if (alive.expired())
                return;
            if (m_check)
                m_check->deleteLater();
            onChecked(index, WaJsCheck::judge(bundle, page));
        });
    // The QPointer becomes null once the deferred deletion is done, so the destructor cannot
    // delete the check twice.
    m_check = pageCheck.release();
}

void WaJsChoice::onChecked(int index, const WaJsCheck::Verdict &verdict)
{
    // A copy, because removeAt() would leave a reference dangling.
    const WaJsFolder::Candidate candidate = m_candidates.at(index);
    const bool bare = candidate.bundle.version.isEmpty();
    switch (verdict.outcome) {
    case WaJsCheck::Verdict::Outcome::Unchecked:
        // No page to check it in says nothing against the bundle: it stays for the next start.
        m_result.lines << WaJsCheck::uncheckedLine(candidate.label(), verdict.reason);
        finish(WaJsBundle::embedded());
        return;
    case WaJsCheck::Verdict::Outcome::Refused: {
        WaJsFolder::Candidate named = candidate;
        named.bundle.version = verdict.bundle.version; // what the page said of a bare file
        refuse(named, verdict.reason);
        m_candidates.removeAt(index);
        m_checked.removeAt(index);
        // A bare file was checked only to learn its version; the one chosen failing leaves the built-in.
        if (bare)
            next();
        else
            finish(WaJsBundle::embedded());
        return;
    }
    case WaJsCheck::Verdict::Outcome::Usable:
        break;
    }
    m_candidates[index].bundle = verdict.bundle;
    m_checked[index] = true;
    next();
}

void WaJsChoice::refuse(const WaJsFolder::Candidate &candidate, const QString &reason)
{
    m_result.lines << WaJsCheck::refusedLine(candidate.label(), reason);
    QString error;
    if (!WaJsFolder::putAside(m_folder, candidate.fileName, &error))
        m_result.failures << candidate.fileName + QStringLiteral(": ") + error;
}

void WaJsChoice::finish(const WaJsBundle &bundle)
{
    m_result.bundle = bundle;
    // Taken out before the call, so done runs once at most. The result it gets is a reference into
    // this object, valid only while the object lives.
    const auto done = std::move(m_done);
    m_done = {};
    if (done)
        done(m_result);
}
