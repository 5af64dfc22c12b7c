#!/bin/sh
# Lists every file of the driver package in driver/ into driver-files.wxs,
# the fragment that velmor.wxs takes (its component group DriverFiles, under
# the installed driver folder). Run it in this folder, then wixl as
# velmor.wxs says. For a package in another folder, put that folder's name
# in place of both "driver" and "driver/".
find driver -type f | wixl-heat -p driver/ --directory-ref DRIVERDIR --component-group DriverFiles --var var.DriverDir > driver-files.wxs
