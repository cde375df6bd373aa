#!/usr/bin/python3
"""Asks GNOME's desktop thumbnail factory for a thumbnail of each file given, as GNOME's file
manager does, and checks that it wrote one into the cache. Exits 1 when any is missing."""
import os
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import GLib, GnomeDesktop, Gio  # noqa: E402

MIME_TYPES = {".eps": "image/x-eps", ".jp2": "image/jp2", ".avif": "image/avif"}

factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
status = 0
for path in sys.argv[1:]:
    uri = Gio.File.new_for_path(path).get_uri()
    mtime = int(os.stat(path).st_mtime)
    mime = MIME_TYPES[os.path.splitext(path)[1].lower()]
    if not factory.can_thumbnail(uri, mime, mtime):
        print(f"{path}: the factory knows no thumbnailer for {mime}")
        status = 1
        continue
    try:
        pixbuf = factory.generate_thumbnail(uri, mime, None)
    except GLib.Error as error:
        pixbuf = None
        print(f"{path}: {error.message}")
    if pixbuf is None:
        print(f"{path}: the thumbnailer gave nothing")
        status = 1
        continue
    factory.save_thumbnail(pixbuf, uri, mtime, None)
    cached = GnomeDesktop.desktop_thumbnail_path_for_uri(uri, GnomeDesktop.DesktopThumbnailSize.NORMAL)
    if not os.path.isfile(cached):
        print(f"{path}: no cache entry at {cached}")
        status = 1
        continue
    print(f"{path}: {pixbuf.get_width()} x {pixbuf.get_height()} -> {cached}")
sys.exit(status)
