"""Runs the example host with the real Tovel_Widget in a tmux session of its
own and waits until the widget shows the host's downloads with their
progress; then quits the widget with "q" and checks that the host stopped
the engine and left resumable partial files.

    widget_in_tmux.py <embedded_host> <Tovel_Widget>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

host, widget = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="embedded-host-tmux-")
sock = "embedded-host-%d" % os.getpid()
env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), TERM="xterm-256color")
downloads = os.path.join(work, "downloads")


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", sock, *args], env=env, check=check,
                          capture_output=True, text=True).stdout


def screen():
    return tmux("capture-pane", "-p", "-t", "host", check=False)


def wait_for(pred, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(0.2)
    return False


done_file = os.path.join(work, "host-exited")
demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo.sh")
command = "bash %s %s --widget %s --dir %s; echo $? > %s; sleep 60" % (demo, host, widget, downloads, done_file)
try:
    tmux("new-session", "-d", "-s", "host", "-x", "90", "-y", "24", command)
    names = ["tovel-demo.iso", "holiday-video.mp4", "release-notes.pdf"]
    shown = wait_for(lambda: all(n in screen() for n in names) and "%" in screen(), 20)
    text = screen()
    assert shown, "the widget did not show the downloads:\n" + text
    assert "KB/s" in text, text
    tmux("send-keys", "-t", "host", "q")
    assert wait_for(lambda: os.path.exists(done_file), 20), "the host did not exit:\n" + screen()
    with open(done_file) as f:
        assert f.read().strip() == "0", "the host failed"
    for n in names:
        assert os.path.exists(os.path.join(downloads, n + ".aria2")), n + " has no control file"
    print("widget showed the embedded engine's downloads")
finally:
    tmux("kill-server", check=False)
    shutil.rmtree(work, ignore_errors=True)
