// trelvik-measure upload against a running service: where the token may come from, what is
// hidden before a record leaves the machine, and that the same file twice stores nothing new.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "ServerTestSupport.h"

namespace trelvik {
namespace {

TToolRun Upload(const std::string& Env, const std::vector<std::string>& Args,
                const TServerTempDir& Dir) {
  // A look-up that waits on a name server gives up after a second.
  std::string Command = "env -u TRELVIK_TOKEN RES_OPTIONS='timeout:1 attempts:1' HOME='" +
                        Dir.File("home") + "' XDG_CONFIG_HOME= " + Env + " '" +
                        TRELVIK_MEASURE_TOOL + "' upload";
  for (const std::string& A : Args) Command += " '" + A + "'";
  return RunShell(Command, Dir);
}

TEST(UploadToolTest, UploadsWithAPrivateTokenAndHidesHostAndPathsUnlessShared) {
  TServerTempDir Dir("upload-tool");
  TRunningService S(Dir.File("db.sqlite"));
  const std::string Token = S.Store().AddToken("ann", true);
  TRunResult Run = FixtureRun({"ann-laptop", "AMD Ryzen 7 5800X", "Blended_SSE2"}, "validation", 1);
  TKernelResult K = FixtureKernel("InverseDCT_Mine_Pas_9_a", 5, true);
  K.PluginFile = "/home/ann/secret-project/mine.so";
  // The command a failure prints names the plug-in's file and the folders it ran in.
  K.Passed = false;
  K.FailedTest = 3;
  K.Failure = TFailureRecord{3,
                             "IDCTValidateData.txt",
                             0,
                             {},
                             0,
                             0,
                             1,
                             3,
                             {},
                             "TRELVIK_KERNEL_PATH=" + K.PluginFile +
                                 " /home/ann/trelvik/build/bin/trelvik-kernel compare " + K.Name +
                                 " /home/ann/trelvik/build/bin/IDCTValidateData.txt --set 0"};
  Run.Kernels = {K};
  Run.PluginFiles = {{K.PluginFile, std::string(64, 'c')}};
  const std::string File = Dir.File("runs.jsonl");
  AppendResults(File, Run);
  const std::string Server = "--server=" + S.Url();

  const TToolRun First = Upload("TRELVIK_TOKEN=" + Token, {File, Server}, Dir);
  ASSERT_EQ(First.Exit, 0) << First.Err;
  EXPECT_EQ(First.Out, File + ":1: accepted\n");
  const TToolRun Again = Upload("TRELVIK_TOKEN=" + Token, {File, Server}, Dir);
  EXPECT_EQ(Again.Exit, 0) << Again.Err;
  EXPECT_EQ(Again.Out, File + ":1: duplicate\n");
  // A name is taken when all its addresses are loopback ones, and the upload goes to them.
  std::string ByName = Server;
  ByName.replace(ByName.find("127.0.0.1"), 9, "localhost");
  const TToolRun Named = Upload("TRELVIK_TOKEN=" + Token, {File, ByName + "/"}, Dir);
  EXPECT_EQ(Named.Exit, 0) << Named.Err;
  EXPECT_EQ(Named.Out, File + ":1: duplicate\n");
  std::vector<std::string> Stored;
  S.Store().Export([&](const std::string& L) { Stored.push_back(L); });
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored[0].find("ann-laptop"), std::string::npos) << Stored[0];
  EXPECT_EQ(Stored[0].find("secret-project"), std::string::npos) << Stored[0];
  EXPECT_EQ(Stored[0].find("/home/ann"), std::string::npos) << Stored[0];
  const TRunResult Hidden = FromJson(Stored[0]);
  EXPECT_EQ(Hidden.Machine.HostName.rfind("host-", 0), 0u);
  EXPECT_EQ(Hidden.Kernels[0].PluginFile, Hidden.PluginFiles[0].Path);
  struct stat Salt {};
  ASSERT_EQ(stat(Dir.File("home/.config/trelvik/upload-salt").c_str(), &Salt), 0);
  EXPECT_EQ(Salt.st_mode & 077, 0u);

  // A token file others may read is refused; one only its owner reads is taken.
  const std::string TokenFile = Dir.File("token");
  std::ofstream(TokenFile) << Token << "\n";
  chmod(TokenFile.c_str(), 0644);
  const TToolRun Open = Upload(
      "", {File, Server, "--token-file=" + TokenFile, "--share-host-name", "--share-paths"}, Dir);
  EXPECT_EQ(Open.Exit, 1);
  EXPECT_NE(Open.Err.find("may be read or written by others: chmod 600"), std::string::npos)
      << Open.Err;
  chmod(TokenFile.c_str(), 0600);
  const TToolRun Shared = Upload(
      "", {File, Server, "--token-file=" + TokenFile, "--share-host-name", "--share-paths"}, Dir);
  EXPECT_EQ(Shared.Exit, 0) << Shared.Err;
  Stored.clear();
  S.Store().Export([&](const std::string& L) { Stored.push_back(L); });
  ASSERT_EQ(Stored.size(), 2u);
  EXPECT_EQ(FromJson(Stored[1]).Machine.HostName, "ann-laptop");

  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    const char* Message;
  } Refused[] = {
      {{File, Server}, 1, "no token: set TRELVIK_TOKEN or give --token-file=F"},
      {{File, Server, "--token=" + Token}, 2, "a token is never given on the command line"},
      {{File, "--server=http://192.0.2.1:8080"}, 1, "plain http:// only to a loopback address"},
      {{File, "--server=ftp://127.0.0.1/"}, 2, "is not an http:// or https:// URL"},
      // User info makes the host another than it seems; a name is a name, whatever its start.
      {{File, "--server=http://127.0.0.1@192.0.2.1:8080/"}, 2, "holds user info"},
      {{File, "--server=http://127.0.0.1@localhost/"}, 2, "holds user info"},
      {{File, "--server=https://user:pw@example.org/"}, 2, "holds user info"},
      {{File, "--server=http://127.attacker.invalid/"}, 1, "cannot resolve 127.attacker.invalid"},
      {{File, "--server=http://[::ffff:192.0.2.1]:8080"}, 1, "not a loopback address"},
      {{File, "--server=http://127.0.0.1:1/?x=1"}, 2, "holds a query or fragment"},
  };
  for (const TCase& C : Refused) {
    SCOPED_TRACE(C.Message);
    const TToolRun R = Upload(
        C.Args.size() == 2 && C.Args[1] == Server ? "" : "TRELVIK_TOKEN=" + Token, C.Args, Dir);
    EXPECT_EQ(R.Exit, C.Exit);
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
  }
  // Each line of the answer names its file and line, across several files.
  const std::string Second = Dir.File("second.jsonl");
  AppendResults(Second,
                FixtureRun({"ann-laptop", "AMD Ryzen 7 5800X", "Blended_SSE2"}, "validation", 2));
  TRunResult Future =
      FixtureRun({"ann-laptop", "AMD Ryzen 7 5800X", "Blended_SSE2"}, "validation", 3);
  Future.Time = "9999-01-01T00:00:00Z";
  AppendResults(Second, Future);
  const TToolRun Mixed = Upload("TRELVIK_TOKEN=" + Token, {File, Second, Server}, Dir);
  EXPECT_EQ(Mixed.Exit, 1);
  EXPECT_EQ(Mixed.Out.rfind(File + ":1: duplicate\n" + Second + ":1: accepted\n" + Second +
                                ":2: refused: Results: field \"run.time\" is "
                                "9999-01-01T00:00:00Z, later than its upload at ",
                            0),
            0u)
      << Mixed.Out;
  const TToolRun Wrong = Upload("TRELVIK_TOKEN=trv_wrong", {File, Server}, Dir);
  EXPECT_EQ(Wrong.Exit, 1);
  EXPECT_NE(Wrong.Err.find("the server answered 401"), std::string::npos) << Wrong.Err;
}

}  // namespace
}  // namespace trelvik
