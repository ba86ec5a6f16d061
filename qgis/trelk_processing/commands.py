"""Finds the trelk commands and runs them, relaying their progress, warnings, errors and QGIS's cancel.

The commands are looked for in the provider's folder setting, then in the plugin's own bin/ folder (the
links that qgis/install.sh makes, so that a command installed in a virtual environment is found without
that environment on QGIS's PATH, where it would break QGIS's own Python), then on the PATH.
"""

import os
import queue
import re
import shutil
import signal
import subprocess
import threading

from qgis.core import QgsProcessingException

FOLDER_SETTING = "TRELK_FOLDER"
LINKS_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")

# "trelk: optimising: proving 42% 12.3 s", "trelk-graph: least walking times 42% (134 of 318 points) 0.0 s"
_PROGRESS = re.compile(r"^(?:trelk|trelk-graph): (?P<stage>.+?) (?P<percent>\d+(?:\.\d+)?)%")


def _configured_folder():
    try:
        from processing.core.ProcessingConfig import ProcessingConfig

        return (ProcessingConfig.getSetting(FOLDER_SETTING) or "").strip()
    except Exception:  # the setting is not registered (the provider not loaded): no folder
        return ""


def find_command(name):
    """The path of the command `name`, or a Processing error that says where it was looked for."""
    folder = _configured_folder()
    places = ([folder] if folder else []) + [LINKS_FOLDER]
    for place in places:
        path = os.path.join(place, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if found:
        return found
    raise QgsProcessingException(
        f"The command {name} was not found in {', '.join(places)} or on the PATH: set its folder in "
        "Settings > Options > Processing > Providers > trelk, or run qgis/install.sh from the trelk checkout"
    )


class CommandResult:
    def __init__(self, returncode, stdout, errors, interrupted):
        self.returncode = returncode
        self.stdout = stdout
        self.errors = errors  # the "Error: ..." lines, as the command wrote them
        self.interrupted = interrupted  # QGIS's cancel reached the command as SIGINT


def _read_lines(stream, lines):
    for line in stream:
        lines.put(line.rstrip("\r\n"))
    lines.put(None)


def run_command(arguments, feedback, poll_seconds=0.1):
    """Runs the command, relaying what it writes on standard error to `feedback`.

    Progress lines move the progress bar and name the stage; "Warning:" lines become warnings; other lines
    are shown as information. A cancel in QGIS sends SIGINT once, as Ctrl-C would: the optimiser then stops
    and keeps its best placement (the run ends normally); anywhere else the run ends with status 130.
    """
    feedback.pushCommandInfo(" ".join(_quoted(argument) for argument in arguments))
    process = subprocess.Popen(
        arguments,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        encoding="utf-8",
        errors="replace",
        preexec_fn=_interruptible if signal.getsignal(signal.SIGINT) is signal.SIG_IGN else None,
    )
    lines = queue.Queue()
    reader = threading.Thread(target=_read_lines, args=(process.stderr, lines), daemon=True)
    reader.start()
    stdout_parts = []
    stdout_reader = threading.Thread(target=lambda: stdout_parts.append(process.stdout.read()), daemon=True)
    stdout_reader.start()
    errors = []
    interrupted = False
    finished = False
    while not finished:
        if not interrupted and feedback.isCanceled() and process.poll() is None:
            process.send_signal(signal.SIGINT)
            interrupted = True
            feedback.pushInfo("Cancelled: the command was sent an interrupt (as Ctrl-C)")
        try:
            line = lines.get(timeout=poll_seconds)
        except queue.Empty:
            continue
        if line is None:
            finished = True
        else:
            _relay(line, feedback, errors)
    process.wait()
    stdout_reader.join()
    reader.join()
    process.stdout.close()
    process.stderr.close()
    return CommandResult(process.returncode, "".join(stdout_parts), errors, interrupted)


def _interruptible():
    # An ignored SIGINT is inherited through exec, and QGIS may have been started with SIGINT ignored (in
    # the background of a shell without job control): the command would then ignore the cancel.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def _relay(line, feedback, errors):
    progress = _PROGRESS.match(line)
    if progress:
        feedback.setProgressText(progress.group("stage"))
        feedback.setProgress(min(100.0, float(progress.group("percent"))))
    elif line.startswith("Error:"):
        errors.append(line)
        feedback.reportError(line, False)
    elif line.startswith("Warning:"):
        feedback.pushWarning(line)
    elif line:
        feedback.pushInfo(line)


def raise_for_failure(result, name):
    """A Processing error with the command's own message when it failed; nothing when it succeeded."""
    if result.returncode == 0:
        return
    if result.interrupted and result.returncode in (130, -signal.SIGINT):
        raise QgsProcessingException(f"{name} was cancelled")
    if result.errors:
        raise QgsProcessingException("\n".join(result.errors))
    raise QgsProcessingException(f"{name} ended with exit status {result.returncode}")


def _quoted(argument):
    return argument if re.fullmatch(r"[\w./:=,@+-]+", argument) else "'" + argument.replace("'", "'\\''") + "'"
