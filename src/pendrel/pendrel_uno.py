#!/usr/bin/python3
# The UNO side of the document server: one short call into a running office per run.
#   pendrel_uno.py PIPE ping
#   pendrel_uno.py PIPE open PATH [SERVICE]
#   pendrel_uno.py PIPE close PATH
#   pendrel_uno.py PIPE exit
# Exit status 0 on success; a reason on stderr otherwise. The caller bounds the run time.
import os
import sys

try:
    import uno
    from com.sun.star.beans import PropertyValue
except ImportError as error:
    sys.stderr.write("python3-uno missing: %s\n" % error)
    sys.exit(3)


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
    return ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)


def same_file(component, url):
    try:
        return component.getURL() == url
    except Exception:
        return False


def documents(desktop, url):
    found = []
    for component in desktop.getComponents():
        if hasattr(component, "getURL") and same_file(component, url):
            found.append(component)
    return found


def load(desktop, url, service):
    args = [prop("Hidden", False), prop("ReadOnly", False)]
    if service:
        args.append(prop("DocumentService", service))
    return desktop.loadComponentFromURL(url, "_blank", 0, tuple(args))


def do_open(desktop, path, service):
    url = uno.systemPathToFileUrl(path)
    already = documents(desktop, url)
    doc = already[0] if already else None
    if doc is None and service:
        try:
            doc = load(desktop, url, service)
        except Exception:
            doc = None  # the type does not fit this file: let the office detect it
    if doc is None:
        doc = load(desktop, url, "")
    if doc is None:
        sys.stderr.write("office did not load %s\n" % path)
        return 1
    frame = doc.getCurrentController().getFrame()
    window = frame.getContainerWindow()
    window.setVisible(True)
    try:
        window.IsMaximized = True
    except Exception:
        pass
    # Without a window manager nothing maximises: cover the work area instead.
    area = window.getToolkit().getWorkArea()
    if window.getPosSize().Width < area.Width // 2:
        window.setPosSize(area.X, area.Y, area.Width, area.Height, 15)
    frame.activate()
    window.setFocus()
    try:
        window.toFront()
    except Exception:
        pass
    return 0


def do_close(desktop, path):
    url = uno.systemPathToFileUrl(path)
    for doc in documents(desktop, url):
        try:
            if doc.isModified():
                doc.store()
        except Exception as error:
            # Left open: closing now would lose the examinee's work.
            sys.stderr.write("store of %s failed: %s\n" % (path, error))
            return 1
        try:
            doc.close(True)
        except Exception:
            doc.dispose()
    return 0


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: pendrel_uno.py PIPE ping|open|close|exit [PATH [SERVICE]]\n")
        return 2
    pipe, command = argv[1], argv[2]
    try:
        desktop = connect(pipe)
    except Exception as error:
        sys.stderr.write("no office on %s: %s\n" % (pipe, error))
        return 4
    try:
        if command == "ping":
            return 0
        if command == "open" and len(argv) >= 4:
            return do_open(desktop, argv[3], argv[4] if len(argv) >= 5 else "")
        if command == "close" and len(argv) >= 4:
            return do_close(desktop, argv[3])
        if command == "exit":
            try:
                desktop.terminate()
            except Exception:
                pass  # the bridge goes down with the office
            return 0
    except Exception as error:
        sys.stderr.write("%s failed: %s\n" % (command, error))
        return 1
    sys.stderr.write("unknown command %s\n" % command)
    return 2


if __name__ == "__main__":
    status = main(sys.argv)
    sys.stdout.flush()
    sys.stderr.flush()
    # The UNO bridge can crash while the interpreter tears down; the work is done by now.
    os._exit(status)
