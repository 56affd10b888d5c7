# Writes a DBC with a multiplexed message (multiplexor Mode, Gear at mode 0,
# Torque at mode 1, plain Speed) and an extended message, through canmatrix,
# for the export settings tests: python3 project_library_mux_dbc.py OUT.dbc
import sys
import canmatrix
import canmatrix.formats

matrix = canmatrix.CanMatrix()
frame = canmatrix.Frame("Gearbox", arbitration_id=canmatrix.ArbitrationId(0x100, extended=False), size=8)
frame.add_signal(canmatrix.Signal("Mode", start_bit=0, size=8, is_little_endian=True, 
                                  
                                  multiplex="Multiplexor"))
frame.add_signal(canmatrix.Signal("Gear", start_bit=8, size=8, is_little_endian=True, multiplex=0))
frame.add_signal(canmatrix.Signal("Torque", start_bit=8, size=16, is_little_endian=True, multiplex=1))
frame.add_signal(canmatrix.Signal("Speed", start_bit=32, size=16, is_little_endian=True))
matrix.add_frame(frame)
body = canmatrix.Frame("Body", arbitration_id=canmatrix.ArbitrationId(0x18FF0001, extended=True), size=8)
body.add_signal(canmatrix.Signal("Door", start_bit=0, size=1, is_little_endian=True))
matrix.add_frame(body)
canmatrix.formats.dumpp({"": matrix}, sys.argv[1])
