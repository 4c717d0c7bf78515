/*
 * Turns the argument vector into one runMode by exact text comparison, and holds the usage text.
 * parseArguments settles the outcome by count first and hands a lone argument to modeOf.
 * unexpectedArgument asks the same modeOf, so both agree on which spellings are known. Nothing is
 * stored between calls.
 */
#include "witness/node/arguments.h"

#include <string_view>

namespace witness {

namespace {

// Letter case counts, and an empty string matches nothing. usageError doubles as the "not known"
// answer that unexpectedArgument tests for, so a spelling added here is accepted by both callers.
runMode modeOf(std::string_view a) {
  if (a == "--once") return runMode::once;
  // -h and /? as Windows users type them.
  if (a == "--help" || a == "-h" || a == "/?") return runMode::help;
  if (a == "--version") return runMode::version;
  if (a == "--test-alarm") return runMode::testAlarm;
  if (a == "--install-autostart") return runMode::installAutostart;
  if (a == "--remove-autostart") return runMode::removeAutostart;
  return runMode::usageError;
}

}  // namespace

runMode parseArguments(const std::vector<std::string>& args) {
  // An empty vector, without even a program name, also means endless.
  if (args.size() <= 1) return runMode::endless;
  // Count is checked before spelling: "--once --once" is refused although each is known.
  if (args.size() > 2) return runMode::usageError;
  return modeOf(args[1]);
}

// Empty when nothing is wrong, but also when the unknown argument is itself an empty string.
std::string unexpectedArgument(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (modeOf(args[i]) == runMode::usageError) return args[i];
  // Every argument is known here, so the fault is the count: for "--once --help" this gives
  // "--help". The size check keeps the index in range.
  return args.size() > 2 ? args[2] : std::string();
}

// Adjacent literals join into one string, Chinese first and then English, so a change to one half
// needs its match in the other.
std::string usageText() {
  return "用法: witness [选项]\n"
         "  (不带选项)           每 5 分钟核验一次平台账本,直到窗口关闭\n"
         "  --once               只核验一轮就退出:账本可信退出码 0,否则 1\n"
         "  --test-alarm         用示例结论运行报警命令,显示它是否启动、退出码和是否超时\n"
         "  --install-autostart  登录后自动启动本节点\n"
         "  --remove-autostart   取消自动启动\n"
         "  --export-archive 日期 [文件夹]  把见证存档里这一天的记录原样写成 文件夹/日期.json\n"
         "  --checkpoint         显示本节点最新的签名检查点,并写入 witness-checkpoint.txt\n"
         "  --key                显示本节点的公钥(给愿意信任本节点的人)\n"
         "  --compare 文件或文件夹...  把其他见证者的检查点与本节点见证过的日子逐一比对\n"
         "  --help, -h, /?       显示本说明\n"
         "  --version            显示版本和本程序文件的 SHA-256\n"
         "设置写在程序旁边的 witness-settings.txt 里(每行 名称 = 值),同名环境变量优先:\n"
         "  VARNEL_API  WITNESS_NAME  WITNESS_TZ  WITNESS_ALARM_COMMAND  WITNESS_OK_COMMAND\n"
         "  WITNESS_ARCHIVE_MB  WITNESS_ALARM_REPEAT_MINUTES\n"
         "\n"
         "Usage: witness [option]\n"
         "  (no option)          check the platform's ledger every 5 minutes until closed\n"
         "  --once               one round, then exit 0 (ledger checks out) or 1\n"
         "  --test-alarm         run the alarm command with a sample verdict and show\n"
         "                       whether it started, its exit status and whether it timed out\n"
         "  --install-autostart  start this node when you log in\n"
         "  --remove-autostart   stop starting it when you log in\n"
         "  --export-archive DAY [DIR]  write the day's archived record, as served, to DIR/DAY.json\n"
         "  --checkpoint         show this node's latest signed checkpoint and write it to\n"
         "                       witness-checkpoint.txt\n"
         "  --key                show this node's public key (for those who would trust it)\n"
         "  --compare FILE_OR_FOLDER...  hold other witnesses' checkpoints against the days\n"
         "                       this node witnessed, one line each\n"
         "  --help, -h, /?       show this text\n"
         "  --version            show the version and the SHA-256 of this program's file\n"
         "Settings go in witness-settings.txt next to the program (NAME = value lines);\n"
         "an environment variable of the same name wins.\n";
}

}  // namespace witness
