Select * From SF_DB
Where SF_GUBUN = 'FAX' and SF_YN <> '대기' and SF_DATE > '2008-01-25' and SF_DATE < '2008-01-25' And G_ID = 'member01' Order By SF_DATE Desc, SF_TIME Desc