#NAME "x"
{{c
}}a(b){c}\[
	[m1][b]x[i]y[/b]z[/i] [ref dict="D"]r[/ref] <<q>> [url]https://e.org[/url][/m]
	[s]a.png[/s] [s]B.WAV[/s] ~ [c red]c[/c] [trn]t[/trn] [ex]e[/ex] [com]m[/com] [!trs]n[/!trs]
	@ ~ sub
	text
	@
next
	[p]p[/p][t]t[/t][*]o[/*]
