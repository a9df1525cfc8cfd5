/*
 * Builds the session factory for the reader the command line names: libpff on its own, or the fast
 * reader with libpff behind it, whose fallback notice goes to standard error once per path through
 * m_noticed.
 */
#include "cli/scan_input.h"

#include <cstdio>

#include "store/fast/fast_store.h"
#include "store/libpff/libpff_store.h"

namespace quillmere::cli {

ReaderSessions::ReaderSessions(const std::string& readerName)
    : m_libpff(std::make_unique<store::LibpffSessionFactory>()) {
  // For "libpff" m_factory stays null, so factory() hands out m_libpff itself.
  if (readerName == "libpff") return;
  m_factory = std::make_unique<store::FastWithFallbackSessionFactory>(
      *m_libpff, [this](const std::string& path, const std::string& reason) {
        if (!m_noticed.insert(path).second) return;
        std::fprintf(stderr, "quillmere-cli: %s: the fast reader cannot read this file (%s); reading it through libpff\n",
                     path.c_str(), reason.c_str());
      });
}

ReaderSessions::~ReaderSessions() = default;

}  // namespace quillmere::cli
