#!/usr/bin/python3
"""Re-aligns the reference's tile bits with the probe's code by code: for
each record-17 symbol of the probe trace, the reference code length that
makes the next 24 bits agree. walk.py picture.ppm reference.jxr probe
(quantiser 9, every band, 4:2:2)."""
import os, sys, subprocess
def bits(b): return ''.join(f'{x:08b}' for x in b)
pnm, refjxr, probe = sys.argv[1], sys.argv[2], sys.argv[3]
ref=open(refjxr,'rb').read(); ref=ref[ref.index(b'WMPHOTO'):]
p=subprocess.run([probe, pnm, os.environ.get('JXR_TMP', '/tmp/jxsolve') + '/w.bin','0','2','9'],capture_output=True,text=True)
ours=open(os.environ.get('JXR_TMP', '/tmp/jxsolve') + '/w.bin','rb').read()
s=ref.index(b'\x00\x00\x01\x00',8); r=bits(ref[s:]); o=bits(ours[s:])
tr=[]
mb=0
for l in p.stderr.splitlines():
    f=l.split()
    if len(f)<2: continue
    if f[1]=='mbend': tr.append(('mbend',0,0,0,int(f[-1][1:])))
    if f[1]=='symbol': tr.append(('sym',int(f[2]),int(f[3]),int(f[4]),int(f[5][1:])))
delta=0
events=[t for t in tr]
out=[]
for i,t in enumerate(events):
    if t[0]=='mbend': mb+=1; out.append('|'); continue
    rec,kind=t[1]//100,t[1]%100
    if rec!=17: continue
    pos=t[4]
    # next event position
    nxt=[e[4] for e in events[i+1:] if e[4]>pos]
    end=nxt[0] if nxt else len(o)
    # our code length: find L such that the ref agrees... we know our code from table: approximate by trying
    T={0:{0:3,1:2,2:7,3:7,4:3,5:5,6:3,7:7,8:3,9:3,10:4,11:7},1:{0:5,1:4,2:6,3:6,4:3,5:4,6:2,7:5,8:3,9:3,10:3,11:5},2:{0:6,1:5,2:7,3:7,4:3,5:5,6:1,7:5,8:4,9:5,10:3,11:5}}
    L=T[t[2]][t[3]]
    found=None
    cands=[L2 for L2 in range(1,9) if o[pos+L:pos+L+24]==r[pos+delta+L2:pos+delta+L2+24]]
    if L in cands: found=(L,L)
    elif cands: found=(L,cands[0])

    if found is None: out.append(f'mb{mb}:?'); break
    L,L2=found
    tag=f'{t[3]}t{t[2]}:{o[pos:pos+L]}' + ('' if o[pos:pos+L]==r[pos+delta:pos+delta+L2] else f'->{r[pos+delta:pos+delta+L2]}')
    out.append(tag)
    delta+=L2-L
print(' '.join(out))
