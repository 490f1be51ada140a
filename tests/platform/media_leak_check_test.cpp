// The media program's leak check still catches the leaks of our own code: its suppressions name
// libraries outside the project only. A copy of this program runs code of ours that leaks where
// GStreamer calls it (a pad probe on a streaming thread, a signal handler, the bus's sync handler), and
// texts it takes from GStreamer (allocated by GLib) and never frees; that copy must fail with each
// leak reported.
#include <QCoreApplication>
#include <QProcess>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace zv {
namespace {

GstPadProbeReturn leakOnBuffer(GstPad*, GstPadProbeInfo*, gpointer) {
  static_cast<void>(new char[4011]);
  return GST_PAD_PROBE_OK;
}

void leakOnHandoff(GstElement*, GstBuffer*, GstPad*, gpointer) { static_cast<void>(new char[4013]); }

GstBusSyncReply leakOnMessage(GstBus*, GstMessage*, gpointer) {
  static_cast<void>(new char[4017]);
  return GST_BUS_PASS;
}

// Texts that GStreamer makes with GLib's allocator, never given back: a copy of a name (g_malloc) and
// a caps text (grown by g_realloc).
void leakName(GstElement* element) { static_cast<void>(gst_element_get_name(element)); }

void leakCapsText() {
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, 48000, nullptr);
  static_cast<void>(gst_caps_to_string(caps));
  gst_caps_unref(caps);
}

// Run only by the test below, in a copy of the program.
TEST(MediaLeakCheck, DISABLED_PlantedLeaks) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_parse_launch("fakesrc num-buffers=3 ! fakesink name=sink signal-handoffs=true", nullptr);
  ASSERT_TRUE(pipeline);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, leakOnBuffer, nullptr, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(leakOnHandoff), nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, leakOnMessage, nullptr, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstMessage* end =
      gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(end);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
  gst_message_unref(end);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  leakName(sink);
  leakCapsText();
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

TEST(MediaLeakCheck, ALeakOfOursInCodeGStreamerCallsFailsTheProgram) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only the sanitizer build checks for leaks";
#else
  QProcess copy;
  copy.setProcessChannelMode(QProcess::MergedChannels);
  copy.start(QCoreApplication::applicationFilePath(),
             {"--gtest_filter=MediaLeakCheck.DISABLED_PlantedLeaks", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(copy.waitForFinished(120000));
  const std::string out = copy.readAll().toStdString();
  EXPECT_NE(out.find("[       OK ] MediaLeakCheck.DISABLED_PlantedLeaks"), std::string::npos) << out;
  EXPECT_NE(copy.exitCode(), 0) << out;
  EXPECT_NE(out.find("LeakSanitizer: detected memory leaks"), std::string::npos) << out;
  for (const char* where : {"leakOnBuffer", "leakOnHandoff", "leakOnMessage"})
    EXPECT_NE(out.find(where), std::string::npos) << where << " was not reported:\n" << out;
  // The quick unwinder stops in GLib, which keeps no frame pointers: the texts' stacks end there.
  for (const char* allocator : {" in g_malloc ", " in g_realloc "})
    EXPECT_NE(out.find(allocator), std::string::npos) << "a text allocated" << allocator << "was not reported:\n"
                                                       << out;
#endif
}

}  // namespace
}  // namespace zv
