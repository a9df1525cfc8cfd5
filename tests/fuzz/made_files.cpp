/*
 * Builds small PST files with the project's own writer, as seeds for fuzzing and damage tests.
 * MakeMessage derives every field from n modulo 2, 3 and 4, so n alone fixes which messages get an
 * HTML body, a long body, a plain attachment or a twice-forwarded embedded message. WriteOne lays
 * out an Inbox with a Nested subfolder, a Calendar folder and Deleted Items, fills them, and calls
 * Finish last. WriteMadeFiles repeats this for three file formats and returns the paths in the
 * order written.
 */
#include "tests/fuzz/made_files.h"

#include <memory>

#include "pst/messaging/pst_writer.h"

namespace quillmere::fuzz {

namespace {

pst::Message MakeMessage(int n, const std::string& subject) {
  pst::Message m;
  m.subject = subject;
  // Senders repeat every three n, and WriteOne also cycles subjects with i % 3, so n = 0 and n = 3
  // share both subject and sender.
  m.senderEmail = "sender" + std::to_string(n % 3) + "@example.org";
  m.senderName = "Sender " + std::to_string(n % 3);
  m.receivedByName = "Receiver";
  m.body = "Body of " + subject + "\r\n";
  // Long enough for the 4 KB-page file to deflate it.
  if (n % 3 == 0) for (int k = 0; k < 40; ++k) m.body += "Line " + std::to_string(k) + " of " + subject + "\r\n";
  if (n % 2 == 0) m.htmlBody = "<html><body>" + subject + "</body></html>";
  m.transportHeaders = "Received: from a\r\nSubject: " + subject + "\r\n";
  // Messages are one hour apart per n: n = 2 is 7200 seconds after n = 0, so repeated subjects
  // still differ in sent time.
  m.submitTimeUtc = 1709726400 + 3600 * n;
  if (n % 4 == 1) m.attachments.push_back({"a.txt", "attachment " + std::to_string(n)});
  // Of the six Inbox messages, only n = 3 takes this branch; n = 1 and n = 5 take the plain
  // attachment above instead.
  if (n % 4 == 3) {
    // A forwarded message, itself forwarding one with an attachment.
    pst::Message deepest;
    deepest.subject = "Forwarded twice " + std::to_string(n);
    deepest.body = "At the bottom.\r\n";
    deepest.attachments.push_back({"b.txt", "deep attachment " + std::to_string(n)});
    pst::Message inner;
    inner.subject = "Forwarded " + std::to_string(n);
    inner.senderEmail = "forwarder@example.org";
    inner.body = "In the middle.\r\n";
    inner.recipients.push_back({"Receiver", "receiver@example.org", 1});
    inner.attachments.push_back({"", "", std::make_shared<const pst::Message>(deepest)});
    m.attachments.push_back({"", "", std::make_shared<const pst::Message>(inner)});
  }
  m.recipients.push_back({"Receiver", "receiver@example.org", 1});
  return m;
}

std::string WriteOne(const std::string& path, pst::FileFormat format, int messages) {
  pst::PstWriter writer(path, {format, "Made Folders", 7});
  const auto top = writer.TopOfPersonalFolders();
  const auto inbox = writer.AddFolder(top, "Inbox");
  const auto nested = writer.AddFolder(inbox, "Nested");
  const auto calendar = writer.AddFolder(top, "Calendar", "IPF.Appointment");
  for (int i = 0; i < messages; ++i) writer.AddMessage(inbox, MakeMessage(i, "Subject " + std::to_string(i % 3)));
  // It has the same n and subject as Inbox message 1, so the same content also sits in a second
  // folder.
  writer.AddMessage(nested, MakeMessage(1, "Subject 1"));
  auto appointment = MakeMessage(2, "Meeting");
  appointment.messageClass = "IPM.Appointment";
  writer.AddMessage(calendar, appointment);
  writer.AddMessage(writer.DeletedItems(), MakeMessage(5, "Deleted"));
  writer.Finish();
  return path;
}

}  // namespace

std::vector<std::string> WriteMadeFiles(const std::string& folder) {
  return {
      WriteOne(folder + "/made-unicode.pst", pst::FileFormat::kUnicode, 6),
      WriteOne(folder + "/made-ansi.pst", pst::FileFormat::kAnsi, 6),
      WriteOne(folder + "/made-ost4k.ost", pst::FileFormat::kUnicode4k, 6),
  };
}

}  // namespace quillmere::fuzz
