#pragma once
// TMainForm: the main window as state, with every command as a method. It is not a widget: the
// Qt window draws its state after Repaint() and forwards clicks to the handlers below; tests
// drive it directly. All of it runs on one thread (the GUI thread); the compute of a command
// runs on a worker through TPlatform::RunOnWorker and never touches this state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Platform.h"
#include "app/ProgramState.h"
#include "base/StringList.h"
#include "idct/IDCTTypes.h"
#include "results/ResultsFile.h"
#include "sysinfo/ProgramVersion.h"
#include "validation/TestData.h"
#include "validation/Validation.h"

namespace trelvik {

inline constexpr const char* INIFILENAME = "Trelvik.Ini";
// Its section of the program's settings, and the keys of the confinement choice.
inline constexpr const char* SETTINGSSECTION = "Settings";
inline constexpr const char* REQUIRECONFINEMENTKEY = "RequireConfinement";
inline constexpr const char* ALLOWUNCONFINEDKEY = "AllowUnconfined";
inline constexpr const char* CHALLENGE_NAME = "IDCT";
inline constexpr const char* PROGRAM_CAPTION = "Trelvik for Zorvex Version " TRELVIK_VERSION;
inline constexpr const char* PRINT_TITLE = "IDCT Benchmark Results";
// The private window message of batch mode (WM_USER + 1).
inline constexpr unsigned WM_POSTPROCESSING = 0x0401;
// Why a test-data file is not loaded when window creation stopped before it got there.
inline constexpr const char* NOTLOADEDYET = "window creation stopped before loading it";

class TMainForm {
 public:
  // State is the program's (start-up owns it); it outlives the window.
  TMainForm(TPlatform& Platform, TProgramState& State);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // ---- Controls, under the window's own names --------------------------------------------
  std::string Caption;

  TButton SaveAsSpeedButton;  // hint "Save Results"
  TButton PrintSpeedButton;   // hint "Print Results"
  TButton AboutSpeedButton;
  TButton ValidateButton;
  TButton BenchmarkButton;
  TCheckBox ShowErrorDialogCheckBox;
  TEdit AlignCheckEdit;
  TButton AlignCheckButton;
  TEdit ResultEdit;  // hidden; receives the last sample of the timing harness
  TRadioGroup FunctionSelectionRadioGroup;
  TButton BitBtn1;  // hidden; test-data thinning
  TReportRichEdit ReportRichEdit;
  TButton ClearButton;
  TButton CleanButton;
  TButton ValidateAllButton;
  TButton BenchmarkAllButton;
  TEdit SpreadBench1Edit;
  TEdit SpreadBench2Edit;
  TEdit FunctionNameEdit;
  TEdit MaxSpreadBenchPercentageEdit;
  TEdit AlignSpreadBench1Edit;
  TEdit AlignSpreadBench2Edit;
  TEdit AlignMaxSpreadBenchPercentageEdit;
  TEdit AlignFunctionName1Edit;
  TEdit AlignFunctionName2Edit;
  TButton BenchTestButton;
  TButton CloseBitBtn;
  TStatusBar StatusBar1;

  // Every edit box, in the window's component order (ClearAllEditBoxes walks these).
  std::vector<TEdit*> EditBoxes();

  // Where a long command is, for the progress bar; Active is false between commands.
  TProgress Progress;

  // ---- The window's own fields (public so the view and tests can read them) ---------------
  std::string FValidationFileName;
  std::string FBenchmarkFileName;
  std::string FResultsFileName;
  std::unique_ptr<TStringList> FResultList;  // created by FormCreate, released by FormClose
  int64_t Frequency = 0;                     // counter ticks per second
  std::vector<int64_t> NoOfTicksArray;       // NOOFRERUNS tick counts of the last timing
  TTimingChecks TimingChecks;                // which checks the last timing applied
  // Why each test-data file is not loaded; empty once it loaded with at least one data set.
  // Window creation sets them; the commands that need a file refuse to run without it.
  std::string FBenchmarkDataError = NOTLOADEDYET;
  std::string FValidateDataError = NOTLOADEDYET;

  // Asks the view to redraw from the state (the points where the system repaints).
  void Repaint();

  TProgramState& State() { return FState; }

  // ---- Start-up and window (window creation, settings, close) ----------------------------
  // Steps 1-14 of window creation. An error stops the remaining steps and is raised; the
  // caller shows it in an error box and opens the window all the same.
  void FormCreate();
  // Writes the settings, then releases FResultList. A failed write raises and keeps both, so
  // the caller abandons the close.
  void FormClose();
  void ReadIniFile(const std::string& FileName);
  void WriteIniFile(const std::string& FileName);
  void AboutSpeedButtonClick(TObject* Sender);
  // Loads a test-data file of that bare name from the program file's directory; with Digest,
  // also the size and SHA-256 of the bytes read (the file is read once).
  TTestDataArray LoadTestData(const std::string& FileName, TDataFileDigest* Digest = nullptr);

  // ---- Registry ---------------------------------------------------------------------------
  static void RegisterFunction(TFunctionRegistry& Registry, const std::string& FunctionName,
                               TIDCTFunction FunctionPointer);
  void FillFunctionSelectionRadioGroup();
  void FunctionSelectionRadioGroupClick(TObject* Sender);

  // ---- Report -----------------------------------------------------------------------------
  void ClearAllEditBoxes();
  void ClearButtonClick(TObject* Sender);
  void CleanResultsRichEdit();
  // Bubble sort by the score field; EConvertError on a score that is not a number.
  void SortRichEdit();
  void SaveButtonClick(TObject* Sender);
  void PrintSpeedButtonClick(TObject* Sender);
  // Appends the run's JSON record (Kind "validation", "benchmark" or "benchtest") to the
  // results file beside LogFileName.
  void AppendRunResults(const std::string& LogFileName, const std::string& Kind);
  // RunKind is "validation" or "benchmark".
  void AppendRunLog(const std::string& LogFileName, const std::string& RunKind);

  // ---- Batch mode -------------------------------------------------------------------------
  void WMPOSTPROCESSING(unsigned Msg = WM_POSTPROCESSING);

  // ---- Alignment analysis -----------------------------------------------------------------
  void AlignmentTest();
  void AlignCheckButtonClick(TObject* Sender);
  void BitBtn1Click(TObject* Sender);

  // ---- Validation (validation commands) ---------------------------------------------------
  bool Validate();
  bool Validate1();
  bool Validate2();
  bool Validate3();
  bool Validate4();
  bool Validate5();
  bool Validate6();
  bool Validate7();
  void ValidateButtonClick(TObject* Sender);
  void ValidateAllButtonClick(TObject* Sender);
  bool ValidationResultsPresent();

  // ---- Timing harness and benchmark commands ----------------------------------------------
  double SubBenchmark1();
  void BenchmarkIDCT();
  // A failed timing's reason: on standard error in a batch run, else in a box when the window
  // shows validation failures in one.
  void ReportBenchmarkFailure(const TReportRecord& Record);
  void BenchmarkButtonClick(TObject* Sender);
  // Sender null is an inner run of Bench Test: no priority change, no log.
  void BenchmarkAllButtonClick(TObject* Sender);
  void BenchTestButtonClick(TObject* Sender);
  void BenchmarkTest();
  void CleanButtonClick(TObject* Sender);

  // A command given up (Esc, Close): the status bar says "Cancelled", not what an earlier run
  // found.
  void CommandCancelled();

 private:
  TPlatform& FPlatform;
  TProgramState& FState;

  // ---- Additions of the validation and benchmark commands go below ------------------------
  // Validation commands: one verdict line for the selected kernel.
  void AddValidationVerdict();
  // Runs one validation (all seven tests, or test No alone when No is 1..7) of the current
  // kernel on a worker and shows the trap box afterwards, here on the window's thread.
  bool RunValidation(int No);
  // Keeps the kernels whose names match one of Patterns (catalog/KernelPatterns.h); none: every
  // kernel. A pattern that matches nothing is named on the console; returns the error when no
  // kernel matches at all (the list is then left whole).
  std::string SelectKernels(const std::vector<std::string>& Patterns);
  // The refused plug-ins and a runner that cannot start: standard error in a batch run (whose
  // exit code then says so), else one error box.
  void ReportStartupProblems();
  bool FStartupFailed = false;
  // The data files as window creation read them (name, size, SHA-256, sets).
  std::vector<TDataFileInfo> FDataFileInfo;
  // Validate All: the kernel after the current one, whose runner starts meanwhile.
  const TFunctionEntry* FPrepareNext = nullptr;
  // A note the kernel runner gave about itself, on standard error.
  void ReportRunnerNote(const std::string& Note);
  // Raises "No test data: <file>: <why>" unless the data the command needs loaded: the
  // benchmark file for the benchmark commands, both files for validation.
  void RequireTestData(bool Validation);
  // "No test data: <program directory>/<FileName>: <Error>".
  std::string NoTestDataMessage(const std::string& FileName, const std::string& Error) const;
  // LoadTestData, noting in Error why the file does not count as loaded (empty when it does).
  TTestDataArray LoadDataFile(const std::string& FileName, std::string& Error);
  // The verdict's record for the selected kernel; the failure as the tests saw it.
  TValidationFailure FLastFailure;
  // The walls the last validation test's or timing's runner lived behind; none before a runner.
  std::optional<TConfinementRecord> FLastConfinement;
  // What the results file keeps of FLastFailure, and the lines its message adds.
  std::optional<TFailureRecord> FLastFindings;
  // What a failed timing's message adds: where its failing call's block went and the command
  // that replays it.
  std::vector<std::string> FTimingFailureLines;

  // Report: empties the report and every box and status text that describes it.
  void ClearReport();
  // Empties the status bar when the report holds no verdict that it could be describing.
  void ForgetStaleStatus();
  // The lines the running "All" command (or Bench Test, all ten runs) added, in the order it
  // added them: the status bar sums up these, not what earlier runs left in the report.
  std::vector<TReportRecord> FRunRecords;
  // A failure's text where no box shows it (ShowErrorDialog off, in the window): the status
  // bar's second field, and the first of a run's is kept for its summary.
  void ShowFailureInStatusBar(const std::string& Text);
  std::string FFirstFailureText;
  // Starts a whole run's tally: FRunRecords and FFirstFailureText emptied.
  void StartRunTally();
  // The spread boxes and the alignment-spread boxes as they stand with no pair to show.
  void ShowNoSpread();
  void ShowNoAlignmentSpread();
};

// "0".."F": the entry address of Function modulo 16, as the report lines carry it.
char AlignmentDigit(TIDCTFunction Function);
// The entry address as 8 upper-case hexadecimal digits (the low 32 bits).
std::string FunctionAddressHex(TIDCTFunction Function);

}  // namespace trelvik
